// Starting avrdude from the window: its waits keep the window alive, and a
// shown run puts avrdude's output on screen while it works.
#include <QDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <memory>

#include "finalize/main_window.h"

namespace vorn::finalize {

namespace {
// A small window that shows a program's output as it comes.
QDialog* makeToolWindow(QWidget* parent, const QString& program) {
    auto* w = new QDialog(parent);
    w->setObjectName(QStringLiteral("ToolWindow"));
    w->setWindowTitle(program);
    w->setModal(false);
    auto* text = new QPlainTextEdit(w);
    text->setObjectName(QStringLiteral("ToolOutput"));
    text->setReadOnly(true);
    // As the console: the same monospaced face.
    QFont mono;
    mono.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    text->setFont(mono);
    // The main window's style sheet gives its children Arial; not this text.
    text->setStyleSheet(
        QStringLiteral("font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(text);
    w->resize(620, 300);
    return w;
}

void appendOutput(QDialog* w, const QByteArray& chunk) {
    auto* text = w->findChild<QPlainTextEdit*>(QStringLiteral("ToolOutput"));
    QString s = QString::fromLocal8Bit(chunk);
    s.remove(QLatin1Char('\r'));
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(s);
    text->moveCursor(QTextCursor::End);
}
}  // namespace

ToolRun TForm1::runTool(const QString& program, const QStringList& arguments, bool shown,
                        ToolRunOptions o) {
    std::unique_ptr<QDialog> window;
    if (shown) {
        window.reset(makeToolWindow(this, QFileInfo(program).fileName()));
        window->show();
        m_toolWindow = window.get();
        o.output = [w = window.get()](const QByteArray& chunk) { appendOutput(w, chunk); };
    }
    // Quitting while avrdude writes the controller asks first.
    const bool writing = o.writes;
    struct Closing {
        QDialog*& current;
        bool& writing;
        ~Closing() {
            current = nullptr;
            writing = false;
        }
    } closing{m_toolWindow, m_toolWriting};
    m_toolWriting = writing;
    return vorn::finalize::runTool(program, arguments, o);
}

}  // namespace vorn::finalize

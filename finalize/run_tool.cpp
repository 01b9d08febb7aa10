// avrdude's output window: a shown run puts avrdude's output on screen while
// it works (avrdude itself runs on the job's worker, see WindowFace::runTool).
#include <QDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <utility>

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

void TForm1::toolStarted(const QString& program, bool shown, bool writes) {
    if (shown) {
        m_toolWindow = makeToolWindow(this, QFileInfo(program).fileName());
        m_toolWindow->show();
    }
    m_toolWriting = writes;
}

void TForm1::toolOutput(const QByteArray& chunk) {
    if (m_toolWindow) appendOutput(m_toolWindow, chunk);
}

void TForm1::toolEnded() {
    delete std::exchange(m_toolWindow, nullptr);
    m_toolWriting = false;
}

}  // namespace vorn::finalize

/*
 * Implements the Prompter with real Qt widgets. Each call builds a message box or file dialog
 * under m_parent, runs it modally with exec() and maps the button or selection back to Prompter's
 * answers. Helpers translate icons and answers to QMessageBox values, normalise line breaks and
 * turn pipe-separated filter lists into Qt name filters. Sounds go through one QSoundEffect, made
 * on first use and kept for later calls. The system beep stands in whenever the file or an output
 * device is missing or loading fails.
 */
#include "link/ui/qt_prompter.h"

#include "link/ui/data_files.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QSoundEffect>
#include <QUrl>

namespace vorn::ui {

namespace {

QMessageBox::Icon boxIcon(Prompter::Icon icon) {
    switch (icon) {
        case Prompter::Icon::Information: return QMessageBox::Information;
        case Prompter::Icon::Warning: return QMessageBox::Warning;
        case Prompter::Icon::Error: return QMessageBox::Critical;
        case Prompter::Icon::Question: return QMessageBox::Question;
    }
    // Reached only for a value outside the four enumerators; the box then shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton boxButton(Prompter::Answer a) {
    switch (a) {
        case Prompter::Answer::Ok: return QMessageBox::Ok;
        case Prompter::Answer::Cancel: return QMessageBox::Cancel;
        case Prompter::Answer::Yes: return QMessageBox::Yes;
        case Prompter::Answer::No: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

// The messages use a carriage return to break lines.
QString boxText(const QString& text) {
    // The "\r\n" pairs are replaced first so that each becomes one break; replacing lone '\r'
    // first would make two. Example: "a\r\nb\rc" gives "a\nb\nc".
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QFileDialog* fileDialog(QWidget* parent, const QString& title, const QString& folder,
                        const QString& filter, int filterIndex) {
    auto* d = new QFileDialog(parent, title, folder);
    const QStringList filters = toQtFilters(filter);
    d->setNameFilters(filters);
    // filterIndex counts from 1, so index 2 of three filters selects filters[1]; 0 or an index
    // past the end leaves the selection to the dialog.
    if (filterIndex >= 1 && filterIndex <= filters.size()) d->selectNameFilter(filters[filterIndex - 1]);
    return d;
}

}  // namespace

QStringList toQtFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Entries are taken as description/pattern pairs, and a trailing description without a pattern
    // is dropped. Example: "Text|*.txt;*.log|All|*" gives "Text (*.txt *.log)" and "All (*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')');
    }
    // A filter with no '|' yields no pair, so it is passed through whole as one entry.
    if (out.isEmpty() && !filter.isEmpty()) out << filter;
    return out;
}

QtPrompter::QtPrompter(QWidget* parent) : m_parent(parent) {}

QtPrompter::~QtPrompter() = default;

void QtPrompter::message(const QString& text, Icon icon, const QString& title) {
    QMessageBox box(boxIcon(icon), title.isEmpty() ? m_title : title, boxText(text),
                    QMessageBox::Ok, m_parent);
    // Messages carry text from boards, files and logs: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Prompter::Answer QtPrompter::ask(const QString& text, Answer first, Answer second, Icon icon,
                                 const QString& title) {
    QMessageBox box(boxIcon(icon), title.isEmpty() ? m_title : title, boxText(text),
                    boxButton(first) | boxButton(second), m_parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(boxButton(first));
    const int r = box.exec();
    // Any result other than the second button's code counts as the first answer.
    return r == boxButton(second) ? second : first;
}

std::optional<QString> QtPrompter::openFile(const QString& title, const QString& folder,
                                            const QString& filter, int filterIndex) {
    // The dialog is made on the heap by fileDialog and owned here, so it is deleted on every
    // return path.
    std::unique_ptr<QFileDialog> d(fileDialog(m_parent, title, folder, filter, filterIndex));
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog and an accepted one with no selection both answer an empty optional;
    // otherwise the first selected path is answered.
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return std::nullopt;
    return d->selectedFiles().first();
}

std::optional<QString> QtPrompter::saveFile(const QString& title, const QString& folder,
                                            const QString& filter, int filterIndex) {
    std::unique_ptr<QFileDialog> d(fileDialog(m_parent, title, folder, filter, filterIndex));
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return std::nullopt;
    return d->selectedFiles().first();
}

std::optional<QString> QtPrompter::chooseFolder(const QString& title, const QString& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(m_parent, title, folder);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

int QtPrompter::execDialog(QDialog& dialog) { return dialog.exec(); }

void QtPrompter::playSound(const QString& file) {
    // Never waits and never complains: the sound loads and plays in the
    // background, and a missing file, no sound output or a file that cannot
    // be decoded gives the beep that stands in for it.
    // A sound the folder lacks is taken from the installed data folder.
    const QFileInfo asked(file);
    const QString path = findDataFile(asked.absolutePath(), asked.fileName());
    // A missing file or a machine with no audio output beeps at once and returns before any
    // QSoundEffect is made.
    if (!QFileInfo::exists(path) || QMediaDevices::audioOutputs().isEmpty()) {
        QApplication::beep();
        return;
    }
    if (!m_sound) {
        m_sound = std::make_unique<QSoundEffect>();
        // Failures that show up later, while loading or decoding, beep from this handler. The
        // effect itself is the connection's context, so the handler goes away with it.
        QObject::connect(m_sound.get(), &QSoundEffect::statusChanged, m_sound.get(), [sound = m_sound.get()] {
            if (sound->status() == QSoundEffect::Error) QApplication::beep();
        });
    }
    const QUrl source = QUrl::fromLocalFile(path);
    // The source is set only when it changes, so a sound already loaded is not loaded again on
    // each call.
    if (m_sound->source() != source) m_sound->setSource(source);
    m_sound->play();
}

}  // namespace vorn::ui

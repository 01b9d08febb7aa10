#pragma once
// Starting an outside program (avrdude) from an argument list, never through
// a shell, and waiting for it in 50 ms slices so the window keeps working.
// QtCore only: no widgets.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "finalize/avrdude_log.h"

namespace vorn::finalize {

struct ToolRunOptions {
    // Where the program runs. A trailing separator is dropped; empty: the
    // program's own folder.
    QString workingFolder;
    // Stops the program after this many milliseconds (0: waits for its end
    // however long it takes).
    uint32_t limitMs = 0;
    // Runs after every 50 ms slice in which the program did not end.
    std::function<void()> slice;
    // Asked after every slice; true stops the program: it is asked to end
    // (SIGTERM), and killed when it has not after stopGraceMs. Asked once more
    // when the program did not end well, so that a program ended by the same
    // Ctrl-C that stops us counts as stopped, not as crashed.
    std::function<bool()> stop;
    uint32_t stopGraceMs = 3000;
    // The program writes the controller: a face asks before quitting under it.
    bool writes = false;
    // Everything the program writes (standard output and error together), as
    // it comes.
    std::function<void(const QByteArray&)> output;
};

struct ToolRun {
    ToolOutcome outcome;
    QByteArray output;  // all of it
};

inline constexpr int toolSliceMs = 50;

ToolRun runTool(const QString& program, const QStringList& arguments,
                const ToolRunOptions& options = {});

// The working folder a run gets (see ToolRunOptions::workingFolder).
QString toolWorkingFolder(const QString& program, const QString& workingFolder);

}  // namespace vorn::finalize

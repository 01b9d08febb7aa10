#pragma once
// What the tester's core needs from whoever shows it: the window (console,
// lamp, progress bar, the grid's cells and marks, the panel's controls) or
// vornctl (stderr, a progress line, the table it writes). The core
// (TesterCore) knows no widgets, so both run the very same exchanges.
// Everything has a quiet default except the console. The core calls its face
// on the thread it runs on: the window's face (WindowFace) is called from
// the board work's worker and carries every call over to the window's thread.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/param_sync.h"

namespace vorn::remote {

class TesterFace {
  public:
    virtual ~TesterFace() = default;

    // ---- the console ----------------------------------------------------------------
    virtual void logLine(const QString& text) = 0;
    // A line as the board sent it (Latin-1, its carriage return still on).
    virtual void boardLine(const std::string& latin1) = 0;
    // A message the operator confirms (the "no response" box).
    virtual void showError(const QString& text) {}

    // ---- the link -------------------------------------------------------------------
    // The adapter went away while the link was open: say so (the core closes
    // the link right after).
    virtual void adapterGone() {}
    // The link was closed under the user (the adapter went away): the lamp
    // goes dark and the console poll stops.
    virtual void linkClosed() {}
    // The console poll pauses while a transfer runs.
    virtual void consolePoll(bool on) {}

    // ---- a running transfer ---------------------------------------------------------
    // Stop (and Esc) can end it while it runs.
    virtual void transferRunning(bool running) {}
    // A transfer over the table's rows starts (the window takes its editors
    // off the cells).
    virtual void tableTransferStarts() {}
    virtual void progressRange(int maximum) {}
    // An upload stopped halfway: the board drops its unfinished core in
    // `leftMs`, and nothing is sent until then (the window counts it down).
    virtual void coreDropping(uint32_t leftMs) {}
    virtual void progress(int value) {}

    // ---- the table ------------------------------------------------------------------
    // The board's value of a row (or "(Error!)").
    virtual void valueFromBoard(int32_t row, const std::string& text) {}
    // The reply to a row's query as it came ("-9999": none), before its value.
    virtual void rowRead(int32_t row, const std::string& reply) {}
    // The reply to a row's set line ("-9999": none).
    virtual void rowSent(int32_t row, const std::string& reply) {}
    virtual void setMark(int32_t row, SyncMark mark) {}
    // "Save to EEPROM": asked for every row Send All sends.
    virtual bool writeEnable() { return false; }

    // ---- the panel ------------------------------------------------------------------
    // The parameter and value sent last, shown large.
    virtual void showParam(int32_t number, int32_t value) {}
    // A panel control's value went to the board (or, not connected, was only
    // taken): the table's row of the parameter follows.
    virtual void panelToTable(int32_t number, int32_t value, SyncMark mark) {}
    // Read Panel: a selector (organ type, vibrato) shows `value` (-1: none).
    virtual void selectorRead(int32_t number, int32_t value) {}
    // Read Panel: control `index` shows the board's `value`; a box or slider
    // that moves runs its change action.
    virtual void panelRead(size_t index, int32_t value) {}
    // Send Panel: what control `index` holds (a switch or box 0 or 1, a
    // slider its position) and what a selector holds.
    virtual int32_t panelValue(size_t index) { return 0; }
    virtual int32_t selectorValue(int32_t number) { return 0; }
};

}  // namespace vorn::remote

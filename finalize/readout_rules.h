#pragma once
// The widget-free rules of the board readout: how version texts are cut out of
// replies, which FPGA texts mean "nothing loaded", the scan-core names, and how
// numbers and replies are written to the window.

#include <QString>
#include <array>
#include <string>

namespace vorn::finalize {

// Items of ComboBoxScanDetected, indexed by the scan-core number the board reports.
extern const std::array<const char*, 10> scanCoreNames;

// The text of a reply between an opening mark and "]": from the second
// character after the first `mark` (the one right after it is skipped) to the
// character before the first "]". Without "]" it runs to the character before
// the reply's last one (the line's carriage return); without `mark` it starts
// at the reply's second character; empty when the end lies before the start.
QString cutReply(const QString& reply, QChar mark);

// True for the two texts of a board without FPGA configuration.
bool fpgaTextNeedsUpdate(const QString& fpgaText);

// A version number with "." as decimal separator, in its shortest form (3.62).
QString formatVersion(double v);

// A raw reply as one console line: Latin-1, its carriage return and other
// control bytes left out.
QString replyLine(const std::string& reply);

// A raw reply as text (Latin-1, every byte kept), for the cutting rules.
QString replyText(const std::string& reply);

}  // namespace vorn::finalize

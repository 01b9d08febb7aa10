#include "finalize/readout_rules.h"

#include <QLocale>

namespace vorn::finalize {

const std::array<const char*, 10> scanCoreNames = {
    "OrganScan61", "MIDI input", "FatarScan", "Scan16/44",      "Scan16/49",
    "Scan16/61",   "HW Test",    "Opto or XB2", "--------------", "Update ALL"};

QString cutReply(const QString& reply, QChar mark) {
    // Positions count from 1, as the rule is stated.
    const qsizetype m = reply.indexOf(mark) + 1;  // 0: no mark
    const qsizetype r = reply.indexOf(QLatin1Char(']')) + 1;
    // The firmware writes a blank after the mark ("[desc, name]", "[ 5A2C0017]");
    // the character right after the mark is always skipped.
    const qsizetype start = m > 0 ? m + 2 : 2;
    const qsizetype end = r > 0 ? r - 1 : reply.size() - 1;
    if (end < start) return {};
    return reply.mid(start - 1, end - start + 1);
}

bool fpgaTextNeedsUpdate(const QString& fpgaText) {
    return fpgaText == QLatin1String("00000000") || fpgaText == QLatin1String("FFFFFFFF");
}

QString formatVersion(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString replyText(const std::string& reply) {
    return QString::fromLatin1(reply.data(), qsizetype(reply.size()));
}

QString replyLine(const std::string& reply) {
    std::string shown;
    for (char c : reply)
        if (uint8_t(c) >= 32) shown.push_back(c);
    return replyText(shown);
}

}  // namespace vorn::finalize

/*
 * Builds avrdude argument lists for the ATmega644P: one list writes through the board's boot
 * loader on the FTDI COM port, and three go to an ISP programmer on its own port (a probe, the
 * fuses, then flash, EEPROM and lock). Each list starts from common() and names its port through
 * comPortDevice(), so one port pattern serves Windows and other systems.
 */
#include "finalize/avrdude_commands.h"

#include <QFileInfo>

#include "link/vorn_com.h"

namespace vorn::finalize {

namespace {
// -C names the configuration file and -p the part. The programmer flag comes as the caller passes
// it.
QStringList common(const char* programmer, const QString& conf) {
    return {QStringLiteral("-C"), conf, QStringLiteral("-pm644p"), QLatin1String(programmer)};
}
}  // namespace

// On Windows the port text becomes COMn. Elsewhere it replaces the pattern's first %d, so
// "/dev/ttyUSB%d" with "3" gives "/dev/ttyUSB3".
QString comPortDevice(const std::string& comPattern, const QString& portText) {
#ifdef _WIN32
    (void)comPattern;
    return QStringLiteral("COM") + portText;
#else
    const QString pattern = QString::fromLocal8Bit(comPattern);
    const qsizetype at = pattern.indexOf(QLatin1String("%d"));
    if (at < 0) return pattern;  // a pattern without a number names one device
    return pattern.left(at) + portText + pattern.mid(at + 2);
#endif
}

// The EEPROM image sits beside the flash image with its last extension replaced: "/fw/v3.52.hex"
// gives "/fw/v3.52.eep", and a name without a dot just gains ".eep".
QString eepromPathFor(const QString& flashPath) {
    const QFileInfo info(flashPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString folderPart = flashPath.left(flashPath.size() - name.size());
    return folderPart + (dot < 0 ? name : name.left(dot)) + QStringLiteral(".eep");
}

// The boot loader speaks STK500 v1 at 57600 baud. Both images are written from Intel hex (":i").
QStringList bootLoaderArguments(const std::string& comPattern, int32_t ftdiComPort, const QString& flashPath,
                                const QString& eepromPath, const QString& conf) {
    return common("-cstk500v1", conf) +
           QStringList{QStringLiteral("-P"), comPortDevice(comPattern, QString::number(ftdiComPort)),
                       QStringLiteral("-b57600"), QStringLiteral("-U"),
                       QStringLiteral("flash:w:") + flashPath + QStringLiteral(":i"),
                       QStringLiteral("-U"),
                       QStringLiteral("eeprom:w:") + eepromPath + QStringLiteral(":i"),
                       QStringLiteral("-e")};
}

// -n keeps avrdude from writing to the chip, so the probe only reaches it and leaves its output in
// logName.
QStringList ispProbeArguments(const std::string& comPattern, const QString& diamexPort, const QString& conf,
                              const QString& logName) {
    return common("-cstk500v2", conf) +
           QStringList{QStringLiteral("-B100"), QStringLiteral("-P"), comPortDevice(comPattern, diamexPort),
                       QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-l"), logName};
}

// Anything but ASCII letters, digits, "-" and "_" becomes "_", so "A1 b/2" gives
// "avrdude-A1_b_2.log" and no serial can reach into another folder.
QString probeLogNameFor(const QString& serial) {
    QString safe = serial;
    for (QChar& c : safe)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return QStringLiteral("avrdude-") + safe + QStringLiteral(".log");
}

QStringList ispFuseArguments(const std::string& comPattern, const QString& diamexPort, const QString& conf) {
    return common("-cstk500v2", conf) +
           QStringList{QStringLiteral("-B100"), QStringLiteral("-P"), comPortDevice(comPattern, diamexPort),
                       QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-U"),
                       QStringLiteral("lfuse:w:0xf7:m"), QStringLiteral("-U"),
                       QStringLiteral("hfuse:w:0xd2:m"), QStringLiteral("-U"),
                       QStringLiteral("efuse:w:0xfc:m")};
}

// Uses -B2 where the probe and fuse lists use -B100, and writes the lock byte after flash and
// EEPROM.
QStringList ispFlashArguments(const std::string& comPattern, const QString& diamexPort, const QString& flashFile,
                              const QString& eepromFile, const QString& conf) {
    return common("-cstk500v2", conf) +
           QStringList{QStringLiteral("-B2"),
                       QStringLiteral("-P"),
                       comPortDevice(comPattern, diamexPort),
                       QStringLiteral("-U"),
                       QStringLiteral("flash:w:") + flashFile + QStringLiteral(":i"),
                       QStringLiteral("-U"),
                       QStringLiteral("eeprom:w:") + eepromFile + QStringLiteral(":i"),
                       QStringLiteral("-U"),
                       QStringLiteral("lock:w:0xef:m")};
}

}  // namespace vorn::finalize

#pragma once
// avrdude's four runs, as argument lists: each value (a port, a file name) is
// one argument whatever characters it holds, so nothing an operator types or
// a file is called can add an option or reach a shell.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

namespace vorn::finalize {

// The program's name in the program folder and on PATH.
#ifdef _WIN32
inline constexpr const char* avrdudeProgramName = "avrdude.exe";
#else
inline constexpr const char* avrdudeProgramName = "avrdude";
#endif
inline constexpr const char* avrdudeConfName = "avrdude.conf";
inline constexpr const char* avrdudeLogName = "avrdude.log";

// The device of COM port `portText`, the text exactly as typed or written:
// "COM" + text on Windows; elsewhere the text in place of the number in the
// COM-port pattern `comPattern` (the link's), so "5" gives /dev/ttyUSB5 and "-1"
// /dev/ttyUSB-1.
QString comPortDevice(const std::string& comPattern, const QString& portText);

// The file's path with its extension replaced by ".eep" (added when it has
// none).
QString eepromPathFor(const QString& flashPath);

// Each run is given `conf` after "-C": avrdude.conf by its bare name (found in
// the folder avrdude runs in), or the path of another configuration.

// Through the board's boot loader on the FTDI chip's own port.
QStringList bootLoaderArguments(const std::string& comPattern, int32_t ftdiComPort, const QString& flashPath,
                                const QString& eepromPath,
                                const QString& conf = QLatin1String(avrdudeConfName));
// Through the DIAMEX ISP programmer: the probe (writes nothing, log to
// `logName`, avrdude.log unless several boards share the folder), the fuses,
// then flash, EEPROM and lock.
QStringList ispProbeArguments(const std::string& comPattern, const QString& diamexPort,
                              const QString& conf = QLatin1String(avrdudeConfName),
                              const QString& logName = QLatin1String(avrdudeLogName));
// The probe's log of one of several boards probed at once in one folder:
// "avrdude-SERIAL.log", the serial text's characters other than ASCII letters,
// digits, "-" and "_" as "_" (a serial never makes a path of its own).
QString probeLogNameFor(const QString& serial);
QStringList ispFuseArguments(const std::string& comPattern, const QString& diamexPort,
                             const QString& conf = QLatin1String(avrdudeConfName));
QStringList ispFlashArguments(const std::string& comPattern, const QString& diamexPort, const QString& flashFile,
                              const QString& eepromFile,
                              const QString& conf = QLatin1String(avrdudeConfName));

}  // namespace vorn::finalize

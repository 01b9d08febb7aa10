/*
 * Stores each slot's two COM port numbers in QSettings under a key made from the adapter's serial
 * text, and checks a set of slot port choices before a station job starts. portConflicts puts
 * every problem it finds on its own line of one text: a required port missing, an entry that is
 * not one to three digits, and a port whose device was already given to an earlier use. Ports are
 * compared by the device they resolve to, so two names of one device count as one port.
 */
#include "finalize/station_ports.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>

#include "finalize/avrdude_commands.h"

namespace vorn::finalize {

namespace {
// Example: serial "AB" is stored as UTF-8 bytes 0x41 0x42, so its ISP key is
// "station/ports/4142/isp".
QString key(const QString& serial, const char* what) {
    // A serial text may hold any byte: its hex keeps the settings' groups apart.
    return QStringLiteral("station/ports/") + QString::fromLatin1(serial.toUtf8().toHex()) +
           QLatin1Char('/') + QLatin1String(what);
}

// The device a port leads to, so that two names of one port are one port.
QString deviceOf(const std::string& comPattern, const QString& port) {
    const QString path = comPortDevice(comPattern, port);
    // canonicalFilePath resolves links to the real device, and it is empty when the path does not
    // exist; in that case the path from the pattern itself is the key.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
}  // namespace

SlotPorts rememberedPorts(const QString& serial) {
    QSettings s;
    return {s.value(key(serial, "isp")).toString(), s.value(key(serial, "bootLoader")).toString()};
}

void rememberPorts(const QString& serial, const SlotPorts& ports) {
    QSettings s;
    s.setValue(key(serial, "isp"), ports.isp);
    s.setValue(key(serial, "bootLoader"), ports.bootLoader);
}

QString portConflicts(const std::vector<SlotPortUse>& uses, const std::string& comPattern,
                      bool needIsp, bool needBootLoader) {
    // One to three digits only: "0" and "12" pass, while "1234", "COM3" and "-1" are reported.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    QStringList problems;
    // Device, the first use of it ("slot 1 (VORN0001) as its ISP port").
    QMap<QString, QString> used;
    for (const SlotPortUse& s : uses) {
        if (needIsp && s.ports.isp.trimmed().isEmpty())
            problems << s.slot + QStringLiteral(" has no ISP programmer port");
        if (needBootLoader && s.ports.bootLoader.trimmed().isEmpty())
            problems << s.slot + QStringLiteral(" has no boot-loader port");
        const std::pair<QString, const char*> ports[] = {
            {s.ports.isp.trimmed(), "ISP port"},
            {s.ports.bootLoader.trimmed(), "boot-loader port"}};
        // Both roles share one map, so a slot whose ISP and boot-loader ports are the same device
        // is reported too.
        for (const auto& [port, role] : ports) {
            if (port.isEmpty()) continue;
            const QString use = s.slot + QStringLiteral(" as its ") + QLatin1String(role);
            // An entry that is not a number is reported and then skipped, so it never enters
            // `used` and never causes a second report.
            if (!number.match(port).hasMatch()) {
                problems << s.slot + QStringLiteral(": the ") + QLatin1String(role) +
                                QStringLiteral(" \"") + port +
                                QStringLiteral("\" is no COM port number");
                continue;
            }
            const QString device = deviceOf(comPattern, port);
            // Only the first use of a device is stored, so a third slot on the same device gets
            // its own line, which names that first use.
            if (used.contains(device))
                problems << QStringLiteral("COM ") + port + QStringLiteral(" (") + device +
                                QStringLiteral(") is given to ") + used.value(device) +
                                QStringLiteral(" and to ") + use;
            else
                used.insert(device, use);
        }
    }
    // The result is an empty string when no problem was found.
    return problems.join(QLatin1Char('\n'));
}

}  // namespace vorn::finalize

#pragma once
// Firmware images and avrdude's configuration in a test's program folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "sim/avr/intel_hex.h"

namespace vorn::finalize::test {

using sim::avr::HexImage;

// avrdude as the project installs it (VORN_AVRDUDE overrides).
inline std::string systemAvrdude() {
    const char* env = std::getenv("VORN_AVRDUDE");
    std::string path = env && *env ? env : "/usr/bin/avrdude";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// A firmware image pair: `flash` bytes of code and `eeprom` bytes of data,
// each byte a function of its address and `seed`, so two images differ.
struct Firmware {
    HexImage flash, eeprom;
};
inline Firmware makeFirmware(uint32_t flashBytes, uint32_t eepromBytes, uint8_t seed) {
    Firmware fw;
    for (uint32_t a = 0; a < flashBytes; ++a) fw.flash.bytes[a] = uint8_t(a * 7 + seed);
    for (uint32_t a = 0; a < eepromBytes; ++a) fw.eeprom.bytes[a] = uint8_t(a * 3 + seed + 1);
    return fw;
}

// Writes `name` (a ".hex" name) and the ".eep" beside it into `folder`.
inline void writeFirmware(const QString& folder, const QString& name, const Firmware& fw) {
    std::string error;
    const QString base = QDir(folder).filePath(name.left(name.lastIndexOf('.')));
    ASSERT_TRUE(sim::avr::writeIntelHexFile((base + ".hex").toStdString(), fw.flash, error))
        << error;
    ASSERT_TRUE(sim::avr::writeIntelHexFile((base + ".eep").toStdString(), fw.eeprom, error))
        << error;
}

// avrdude.conf from the system into the program folder, where avrdude is
// told to find it.
inline void copyAvrdudeConf(const QString& folder) {
    const QString to = QDir(folder).filePath("avrdude.conf");
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy("/etc/avrdude.conf", to));
}

// The production files a production run checks for, apart from avrdude and
// the firmware images: every name not in `leaveOut`.
inline void writeProductionFiles(const QString& folder, const QStringList& leaveOut = {}) {
    for (const char* name : {"fpga_5A2C0017.bit", "dsp_rev.bin", "vorn_midi.dat", "fir_coeff.dat",
                             "taper_levels1.dat", "taper_levels2.dat", "taper_levels3.dat",
                             "taper_levels4.dat"}) {
        if (leaveOut.contains(QLatin1String(name))) continue;
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
}

// A stand-in for avrdude in the program folder (found before the one on
// PATH): writes no log and ends with `exitCode`. For the window's own steps
// around programming; the real avrdude is tested against vorn_simserver.
inline void installStandInAvrdude(const QString& folder, int exitCode = 0) {
    QFile f(QDir(folder).filePath("avrdude"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("#!/bin/sh\nexit ") + QByteArray::number(exitCode) + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace vorn::finalize::test

// The production log as a bench meets it: the window on vorn_simserver with
// the real avrdude. A production run and a probe that fails each leave one
// record with their verdict, the firmware files with their digests.
#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>

#include "finalize/production_log.h"
#include "tests/finalize/server_fixture.h"

namespace vorn::finalize::test {
namespace {

// Fixture on the simulation server with the real avrdude. records reads the log in programFolder
// and expects no unreadable line. Unlike the list test, it does not check for a torn last line.
class BoardsLogServerTest : public ServerWindowTest {
protected:
    std::vector<QJsonObject> records() {
        std::vector<QJsonObject> out;
        LogReadCounts counts;
        QString error;
        readLog(productionLogIn(programFolder), [&](const QJsonObject& o) { out.push_back(o); },
                counts, error);
        EXPECT_EQ(counts.unreadable, 0);
        return out;
    }
    // Hex SHA-256 of the file on disk, or an empty string if the file cannot be opened. It is
    // compared with the digest the record stores.
    static QString sha256Of(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                   : QString();
    }
};

TEST_F(BoardsLogServerTest, AProductionRunLeavesOnePassedRecordWithItsFiles) {
    serve();
    writeProductionFiles(programFolder);
    writeFirmware(programFolder, "Vornmk3_mag_b.hex", makeFirmware(0x400, 0x30, 11));
    connectByDevice();
    // connectByDevice may already have logged its readout, so the run is measured against this
    // count.
    const size_t before = records().size();
    f().ProductionMode1->trigger();
    f().dd_FirmwareType->setCurrentText("Vornmk3_mag_b.hex");
    // Points the programmer at the fixture's simulated programmer port.
    f().EditDiamex->setText(QString::number(diamexCom));
    f().ProdProg->click();

    const auto recs = records();
    ASSERT_EQ(recs.size(), before + 1);
    const QJsonObject& r = recs.back();
    EXPECT_EQ(r["job"].toString(), "production run");
    EXPECT_EQ(r["verdict"].toString(), "passed");
    EXPECT_EQ(r["adapter"].toObject()["serial"].toString(), "SIMBOARD");
    const QJsonArray files = r["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    // The eeprom digest is that of the .eep file with the hex's base name.
    EXPECT_EQ(files[0].toObject()["sha256"].toString(),
              sha256Of(programFolder + "Vornmk3_mag_b.hex"));
    EXPECT_EQ(files[1].toObject()["sha256"].toString(),
              sha256Of(programFolder + "Vornmk3_mag_b.eep"));
    QStringList steps;
    for (const auto& s : r["steps"].toArray()) {
        steps << s.toObject()["step"].toString();
        EXPECT_EQ(s.toObject()["result"].toString(), "ok") << steps.last().toStdString();
    }
    EXPECT_EQ(steps, QStringList({"production files", "ISP probe", "ISP write", "board check",
                                  "readout", "final check"}));
    EXPECT_TRUE(r.contains("versionsAfter"));
    EXPECT_EQ(window->boardsTodayText(), "Today: 1 passed, 0 failed, 1 check");
}

TEST_F(BoardsLogServerTest, AFailedProbeLeavesOneRecordFailedAtTheProbe) {
    // The knob makes the ISP probe find no target. The one-record assertion shows that connecting
    // directly writes no record of its own.
    serve("isp_no_target=1");
    writeFirmware(programFolder, "Vornmk3_expander_b.hex", makeFirmware(0x100, 8, 5));
    connectDirectly();
    // Bounds the probe at 1500 ms so the failing probe ends within that limit.
    window->jobs().probeLimitMs = 1500;
    f().EditDiamex->setText(QString::number(diamexCom));
    window->BtnAVRonlyClick();
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]["job"].toString(), "AVR programming");
    EXPECT_EQ(recs[0]["verdict"].toString(), "failed");
    EXPECT_EQ(recs[0]["failedStep"].toString(), "ISP probe");
    EXPECT_EQ(recs[0]["cause"].toString(), "not programmed");
    // A failed AVR job counts as failed, and with no readout the checks stay at zero.
    EXPECT_EQ(window->boardsTodayText(), "Today: 0 passed, 1 failed, 0 checks");
}

}  // namespace
}  // namespace vorn::finalize::test

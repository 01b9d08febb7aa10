// One production run as a bench meets it: "Production Prgrm" on a board
// served by vorn_simserver, the real avrdude through the simulated DIAMEX
// programmer, to "Operation succesfull." with the chosen firmware, the fuses
// and the lock byte in the simulated controller.
#include <QAction>
#include <QComboBox>

#include "tests/finalize/server_fixture.h"

namespace vorn::finalize::test {
namespace {

class ProductionServerTest : public ServerWindowTest {};

TEST_F(ProductionServerTest, ProductionRunFromTheButtonToOperationSuccessful) {
    serve();
    writeProductionFiles(programFolder);
    const Firmware chosen = makeFirmware(0x400, 0x30, 11);
    writeFirmware(programFolder, "Vornmk3_mag_b.hex", chosen);
    writeFirmware(programFolder, "Vornmk3_std_b.hex", makeFirmware(0x400, 0x30, 12));
    connectByDevice();

    f().ProductionMode1->trigger();
    f().dd_FirmwareType->setCurrentIndex(3);
    ASSERT_EQ(f().dd_FirmwareType->currentText(), "Vornmk3_mag_b.hex");
    f().EditDiamex->setText(QString::number(diamexCom));
    prompter->clearShown();
    f().ProdProg->click();

    const QStringList boxes = prompter->messages();
    ASSERT_EQ(boxes.size(), 3) << boxes.join("\n---\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("Connect ISP programming cable to PL1"));
    EXPECT_TRUE(boxes[1].startsWith("Insert jumpers JP7/JP8"));
    EXPECT_EQ(boxes[2], "Operation succesfull. \rRemove jumpers JP5, JP7 and JP8.\rDisconnect ISP "
                        "programming cable from PL1. ");
    EXPECT_EQ(fuses(), "F7 D2 FC EF");
    EXPECT_TRUE(flash() == asFlash(chosen.flash)) << "flash differs from the chosen image";
    EXPECT_EQ(eeprom(), asEeprom(chosen.eeprom));
    const QStringList lines = console();
    EXPECT_TRUE(lines.contains("Waiting for AVR boot... "));
    EXPECT_EQ(lines.filter("##### ").size(), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Firmware Version: ").size(), 2);
    EXPECT_EQ(link.errorCount, 0);
    EXPECT_TRUE(link.connected);
}

}  // namespace
}  // namespace vorn::finalize::test

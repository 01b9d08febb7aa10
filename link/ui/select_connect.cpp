/*
 * Runs the device choice between a Link and the selection dialog. selectAndConnect builds the
 * list, fills the dialog through fillDeviceDialog, shows it through the Prompter and connects the
 * chosen row, reporting each stage in a SelectOutcome. fillDeviceDialog can also be used alone to
 * refill the rows and the title.
 */
#include "link/ui/select_connect.h"

#include "link/ui/console_tools.h"

#include <QDialog>
#include <algorithm>

#include "link/ui/deviceselect.h"
#include "link/drivers/driver.h"
#include "link/vorn_com.h"
#include "link/ui/prompter.h"

namespace vorn::ui {

namespace {
// The driver may report more devices than the table holds; only the table's
// rows can be chosen.
int listedDevices(const Link& link) { return int(std::min<uint32_t>(link.deviceCount, vorn::deviceTableSize)); }
}  // namespace

void fillDeviceDialog(Link& link, Tdeviceselectbox& box, const QString& preferredSerial) {
    box.clearDevices();
    const int n = listedDevices(link);
    int chosen = 0;
    for (int i = 0; i < n; ++i) {
        const auto& e = link.deviceTable[size_t(i)];
        const QString serial = QString::fromLatin1(e.serial.data(), qsizetype(e.serial.size()));
        box.addDevice(QStringLiteral("Device ") + QString::number(i), serial,
                      QString::fromLatin1(e.description.data(), qsizetype(e.description.size())));
        // The test chosen == 0 keeps the first matching row; when nothing matches, row 0 stays
        // selected.
        if (!preferredSerial.isEmpty() && serial == preferredSerial && chosen == 0) chosen = i;
    }
    // -1 clears the selection when the table is empty.
    box.selectRow(n > 0 ? chosen : -1);
    // The rows read as real adapters do; the title says that none is real.
    const QString suffix = QStringLiteral(" (simulated)");
    QString title = box.windowTitle();
    // A suffix left by an earlier fill is removed before the driver's suffix is appended, so
    // refilling never doubles it.
    if (title.endsWith(suffix)) title.chop(suffix.size());
    box.setWindowTitle(title + simulatedSuffix(link.driver()));
}

SelectOutcome selectAndConnect(Link& link, Tdeviceselectbox& box, Prompter& prompter,
                               const QString& preferredSerial) {
    SelectOutcome out;
    box.clearDevices();
    link.createDeviceList(out.listMessage);
    if (!link.linkChip || listedDevices(link) == 0) {
        out.kind = SelectOutcome::NoDevice;
        return out;
    }
    fillDeviceDialog(link, box, preferredSerial);
    const int result = prompter.execDialog(box);
    const int row = box.selectedRow();
    // The selection is range-checked as well as the result, so OK with no row selected also counts
    // as Cancelled.
    if (result != QDialog::Accepted || row < 0 || row >= listedDevices(link)) {
        out.kind = SelectOutcome::Cancelled;
        return out;
    }
    out.index = row;
    link.connectDevice(row, out.connectMessage);
    // link.connected is set only after a successful reset, so a failed open or reset yields
    // NotConnected.
    out.kind = link.connected ? SelectOutcome::Connected : SelectOutcome::NotConnected;
    if (link.connected)
        out.latencyNotice = slowLatencyNotice(link.driver(), link.deviceTable[size_t(row)].serial);
    return out;
}

}  // namespace vorn::ui

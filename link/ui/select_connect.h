#pragma once
// The device selection sequence both windows run from their Device/Connect
// button:
//   1. empty the dialog's list and build the device list (createDeviceList);
//   2. with no device (or a failed list) stop: the caller reports it;
//   3. one row per device: "Device <i>", FTDI serial, description;
//   4. select row 0 (or the row of `preferredSerial` when given and listed);
//   5. show the dialog modally through the prompter, also for a single device;
//   6. on OK connect the selected row (connectDevice).
// What to log and what to do before and after is the caller's business.

#include <QString>
#include <string>

namespace vorn {
class Link;
}

namespace vorn::ui {

class Prompter;
class Tdeviceselectbox;

struct SelectOutcome {
    enum Kind {
        NoDevice,      // the list failed or is empty; dialog not shown
        Cancelled,     // dialog cancelled (or OK without a selected row)
        Connected,     // connectDevice succeeded; the link is connected
        NotConnected,  // a row was chosen but connectDevice failed
    };
    Kind kind = NoDevice;
    int index = -1;              // the chosen table row (Connected, NotConnected)
    std::string listMessage;     // createDeviceList's message
    std::string connectMessage;  // connectDevice's message; empty when not called
    // Connected through an adapter whose latency timer slows every exchange:
    // what to tell the user, with the fix (slowLatencyNotice). Empty otherwise.
    std::string latencyNotice;
};

// The link must not be connected when this is called (createDeviceList
// replaces the chip object).
SelectOutcome selectAndConnect(Link& link, Tdeviceselectbox& box, Prompter& prompter,
                               const QString& preferredSerial = {});

// Fills the dialog from the device table (steps 3 and 4) without showing it.
void fillDeviceDialog(Link& link, Tdeviceselectbox& box, const QString& preferredSerial = {});

}  // namespace vorn::ui

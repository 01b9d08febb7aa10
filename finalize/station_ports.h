#pragma once
// The programmer ports of the station's slots: each slot names the ISP
// programmer's COM port and the boot loader's COM port of its board,
// remembered by the adapter's serial text (a board keeps its cables when the
// adapters are plugged in another order). Two slots given one port would
// program one board twice and the other not at all, so a job that would
// is refused before any slot starts. No widgets.

#include <QString>
#include <QStringList>
#include <vector>

namespace vorn::finalize {

struct SlotPorts {
    QString isp;         // the ISP programmer's COM port number ("" : none given)
    QString bootLoader;  // the boot loader's COM port number ("" : none given)
};

// The ports remembered for the adapter with serial text `serial` (none given
// when nothing was remembered), and remembering them.
SlotPorts rememberedPorts(const QString& serial);
void rememberPorts(const QString& serial, const SlotPorts& ports);

struct SlotPortUse {
    QString slot;  // how the operator knows the slot ("slot 2 (VORN0002)")
    SlotPorts ports;
};

// Why the slots cannot run at once: a port given to two slots (or twice to
// one), named by its device through `comPattern`; a port that is no number;
// with `needIsp`, a slot without an ISP port; with `needBootLoader`, one
// without a boot-loader port. Empty when they can.
QString portConflicts(const std::vector<SlotPortUse>& uses, const std::string& comPattern,
                      bool needIsp, bool needBootLoader = false);

}  // namespace vorn::finalize

#pragma once
// One vornctl at a time on an adapter and on a programmer's port. Two runs on
// one board would mix their lines on the wire, and two avrdudes on one ISP
// programmer would program one board twice or the wrong one; the drivers'
// own locks turn the second run away with a bare "cannot open", these name
// the run that holds it.
//
// A lock is a file in the user's runtime folder ($XDG_RUNTIME_DIR/vornctl;
// without one /run/lock/vornctl, shared by all users, else
// ~/.cache/vornctl) held with flock(), so it goes with the process that held
// it however that ended; the file says who holds it.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "link/link_options.h"

namespace vorn::cli {

// What a lock stands for: `key` names its file (empty: nothing to lock),
// `what` names it for the operator ("adapter FT4ABC12").
struct LockName {
    std::string key;
    std::string what;
};

// The lock of the adapter with serial text `serial` reached as `o` says.
// The simulated board lives in its process and needs none; an adapter the
// tty driver was handed by path (--tty-device) is locked by that path.
// Adapters that share their serial text (copies of one chip, or none
// programmed) are told apart by their row in the list, `twinRow`, so that
// a run on one does not turn away a run on the other.
LockName adapterLock(const LinkOptions& o, const std::string& serial, int twinRow = -1);

// The lock of the programmer port at `devicePath` ("/dev/ttyUSB5"): by the
// device the path leads to, so that two names of one port share a lock. A
// path that leads to no device has no lock (nothing there to share).
LockName portLock(const std::string& devicePath);

// The lock of finding an adapter's COM port by the port that changes when it
// opens: two runs that open adapters at once would each see the other's port
// change too.
LockName comProbeLock();

// The folder the lock files live in.
std::filesystem::path lockFolder();

// The locks a run holds; they go when it ends.
class DeviceLocks {
  public:
    DeviceLocks() = default;
    ~DeviceLocks();
    DeviceLocks(const DeviceLocks&) = delete;
    DeviceLocks& operator=(const DeviceLocks&) = delete;

    // What the locks say of the run that holds them (holderText()).
    void setHolder(std::string holder) { m_holder = std::move(holder); }

    // Takes `name` for this process and notes the holder in it. Throws
    // CliError(ExitDevice) naming the holder when another process holds
    // it; a lock file that cannot be made is said on stderr and gone
    // without. Taking a lock this run holds already does nothing.
    void take(const LockName& name);
    // Tries to take `name`: empty when it was taken, else the error text;
    // `busy` tells whether another process holds it.
    std::string tryTake(const LockName& name, bool* busy = nullptr);
    void release(const LockName& name);
    void releaseAll();

  private:
    std::map<std::string, int> m_held;  // key, open file
    std::string m_holder;
};

// The locks of the programmer ports a command was given (--diamex, the ISP
// programmer's; --com-port, the boot loader's), their numbers read through
// the COM-port pattern.
std::vector<LockName> programmerPortLocks(const std::map<std::string, std::string>& optionValues,
                                          const std::string& comPattern);

// The holder text of this process: its id and the command line.
std::string holderText(const std::vector<std::string>& words);

}  // namespace vorn::cli

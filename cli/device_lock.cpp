/*
 * Keeps two vornctl runs off the same adapter or serial port by means of exclusive flock locks on
 * files in one lock folder. The functions adapterLock, portLock and comProbeLock turn a device
 * into a LockName: a key that becomes the file name, plus text for messages. An empty key means
 * there is nothing to lock. DeviceLocks holds one open descriptor per key in m_held, and the lock
 * lasts while that descriptor stays open. The file holds a note naming the holding process, which
 * a blocked run reads back to say who has the device.
 */
#include "cli/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cli/exit_codes.h"
#include "finalize/avrdude_commands.h"
#include "link/wire_trace.h"

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

// Letters, digits, ".", "-" and "_" as they are, anything else as %XX: no
// serial text or path can name another file.
std::string fileSafe(const std::string& text) {
    // Each byte is split into its two hex digits: c >> 4 is the high half and c & 15 the low half.
    // For example, "/dev/ttyUSB0" becomes "%2Fdev%2FttyUSB0".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.')
            out += char(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// Reads at most 512 bytes from the start of the file and drops trailing line ends. The result is
// passed through visibleBytes before it goes into a message.
std::string readHolder(int fd) {
    std::string text;
    char buf[512];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n > 0) text.assign(buf, size_t(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return visibleBytes(text);
}

}  // namespace

// Tries, in order, the per-user runtime folder, the shared /run/lock if it is writable, ~/.cache,
// and finally the system temporary folder.
fs::path lockFolder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run))
        return fs::path(run) / "vornctl";
    if (access("/run/lock", W_OK) == 0) return "/run/lock/vornctl";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "vornctl";
    return fs::temp_directory_path() / "vornctl";
}

LockName adapterLock(const LinkOptions& o, const std::string& serial, int twinRow) {
    // The sim driver gets an empty key, so no lock is taken for it.
    if (o.driver == "sim") return {};
    if (twinRow >= 0)
        return {"adapter-row" + std::to_string(twinRow) + "-" + fileSafe(serial),
                "adapter " + visibleBytes(serial) + " in row " + std::to_string(twinRow)};
    const bool tty =
        o.driver == "tty" || (o.driver.empty() && std::string(defaultDriverName()) == "tty");
    if (tty) {
        for (const std::string& d : o.ttyDevices) {
            // PATH=SERIAL[:DESCRIPTION]: the path is the adapter.
            const auto eq = d.find('=');
            if (eq == std::string::npos) continue;
            // Takes the text between "=" and the next ":" or the end. For example,
            // "/dev/ttyUSB0=A1:desc" gives "A1".
            const std::string given = d.substr(eq + 1, d.find(':', eq + 1) - eq - 1);
            if (given != serial) continue;
            LockName path = portLock(d.substr(0, eq));
            // A path that does not resolve to a character device gives no lock at all.
            if (path.key.empty()) return {};
            // The substr(5) drops the "port-" prefix, so the key becomes, for example,
            // "adapter-path-%2Fdev%2FttyUSB0". The adapter and its port then lock the same device
            // path under different keys.
            return {"adapter-path-" + path.key.substr(5), "adapter " + visibleBytes(serial)};
        }
    }
    return {"adapter-" + fileSafe(serial), "adapter " + visibleBytes(serial)};
}

LockName portLock(const std::string& devicePath) {
    std::error_code ec;
    const fs::path real = fs::canonical(devicePath, ec);
    if (ec) return {};
    struct stat st {};
    if (stat(real.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    return {"port-" + fileSafe(real.string()), "port " + visibleBytes(devicePath)};
}

LockName comProbeLock() {
    return {"com-port-probe", "the COM port search"};
}

DeviceLocks::~DeviceLocks() {
    releaseAll();
}

std::string DeviceLocks::tryTake(const LockName& name, bool* busy) {
    if (busy) *busy = false;
    // An empty key, or a key this object already holds, counts as success and takes nothing, so
    // taking the same lock twice is harmless.
    if (name.key.empty() || m_held.count(name.key)) return {};
    const fs::path folder = lockFolder();
    std::error_code ec;
    if (!fs::is_directory(folder)) {
        fs::create_directories(folder, ec);
        // A folder every user shares, as /run/lock is.
        if (!ec && folder.parent_path() == "/run/lock") chmod(folder.c_str(), 01777);
    }
    const fs::path file = folder / (name.key + ".lock");
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return "cannot make the lock of the " + name.what + " (" + file.string() + ": " +
               std::strerror(errno) + "); check that folder";
    // The umask may strip bits from the mode given to open; fchmod sets them again.
    fchmod(fd, 0666);  // another user's run may note itself there later
    // LOCK_NB makes a lock that another process holds fail at once instead of waiting. Only this
    // case sets *busy, which take turns into an error.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const std::string who = readHolder(fd);
        close(fd);
        if (busy) *busy = true;
        return "the " + name.what + " is in use by " + (who.empty() ? "another vornctl" : who) +
               "; wait until it has ended, or choose another";
    }
    // The note is written only after the lock is held, replacing any note left behind by an
    // earlier holder.
    if (ftruncate(fd, 0) == 0) {
        const std::string line = (m_holder.empty() ? holderText({}) : m_holder) + "\n";
        ssize_t n = pwrite(fd, line.data(), line.size(), 0);
        (void)n;
    }
    m_held[name.key] = fd;
    return {};
}

void DeviceLocks::take(const LockName& name) {
    bool busy = false;
    const std::string err = tryTake(name, &busy);
    if (busy) throw CliError(ExitDevice, err);
    // The drivers' own locks still keep a second run off the adapter; a
    // folder that takes no lock file must not stop every run.
    if (!err.empty()) std::fprintf(stderr, "vornctl: %s; going on without it\n", err.c_str());
}

void DeviceLocks::release(const LockName& name) {
    const auto it = m_held.find(name.key);
    if (it == m_held.end()) return;
    // The holder's note goes first, so no one reads a run that has ended.
    [[maybe_unused]] const int emptied = ftruncate(it->second, 0);
    close(it->second);
    m_held.erase(it);
}

void DeviceLocks::releaseAll() {
    while (!m_held.empty()) release({m_held.begin()->first, {}});
}

std::vector<LockName> programmerPortLocks(const std::map<std::string, std::string>& optionValues,
                                          const std::string& comPattern) {
    std::vector<LockName> locks;
    for (const char* o : {"--diamex", "--com-port"})
        if (const auto it = optionValues.find(o); it != optionValues.end() && !it->second.empty())
            locks.push_back(portLock(
                finalize::comPortDevice(comPattern, QString::fromLocal8Bit(it->second.c_str()))
                    .toLocal8Bit()
                    .toStdString()));
    return locks;
}

// Gives, for example, "process 1234 (vornctl table read)". With no words it is "process 1234
// (vornctl)".
std::string holderText(const std::vector<std::string>& words) {
    std::string text = "process " + std::to_string(getpid()) + " (vornctl";
    for (const std::string& w : words) text += " " + w;
    return text + ")";
}

}  // namespace vorn::cli

/*
 * Parses the comma-separated --sim knob text into a SimKnobs value, writes the knob help, and
 * derives each adapter's own knobs and serial text. A static table pairs every knob name with its
 * help line and a setter made by whole, flag, rate or text; each setter answers an error text, or
 * empty on success. applyItem handles "reply.N" before it looks a name up in that table.
 * parseSimKnobs splits the text and applies the items to a copy, so its output changes only when
 * every item passes. It stores "KNOB@N" items as text, and knobsOfAdapter replays them over the
 * bus-wide knobs.
 */
#include "sim/sim_knobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

namespace vorn::sim {

namespace {

using Setter = std::function<std::string(const std::string& value, SimKnobs& k)>;

// One table row; a null set marks a help-only row (reply.N) that applyItem never picks, because
// its lookup skips rows without a setter.
struct Knob {
    const char* name;
    const char* help;
    Setter set;
};

// Takes decimal, or hex after a 0x/0X prefix, and fails on empty text, a sign, trailing characters
// or a value strtoull reports as out of range; "0x1F" gives 31, "12a" fails because end stops at
// 'a'.
bool toUnsigned(const std::string& v, uint64_t& out) {
    if (v.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // "0x" alone is only two characters, so it is read in base 10 and fails at the 'x'.
    int base = (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? 16 : 10;
    // Without this test strtoull would accept "-1" and wrap it to the largest unsigned value.
    if (v[0] == '-' || v[0] == '+') return false;
    unsigned long long n = strtoull(v.c_str(), &end, base);
    if (errno || *end) return false;
    out = n;
    return true;
}

// Setter for an integer knob from 0 to max; `name` serves only the error text, and `put` narrows
// the value into the field's type.
Setter whole(uint64_t max, std::function<void(SimKnobs&, uint64_t)> put, const char* name) {
    return [=](const std::string& v, SimKnobs& k) -> std::string {
        uint64_t n = 0;
        if (!toUnsigned(v, n) || n > max)
            return std::string("knob ") + name + " needs a whole number from 0 to " +
                   std::to_string(max) + ", not \"" + v + "\"";
        put(k, n);
        return {};
    };
}

// Only the exact texts "0" and "1" pass; "true", "2" or an empty value are errors.
Setter flag(std::function<void(SimKnobs&, bool)> put, const char* name) {
    return [=](const std::string& v, SimKnobs& k) -> std::string {
        if (v != "0" && v != "1")
            return std::string("knob ") + name + " is 0 or 1, not \"" + v + "\"";
        put(k, v == "1");
        return {};
    };
}

// Empty text becomes -1, so the range test rejects it without calling strtod; the negated range
// test also rejects NaN, since every comparison with NaN is false.
Setter rate(std::function<void(SimKnobs&, double)> put, const char* name) {
    return [=](const std::string& v, SimKnobs& k) -> std::string {
        errno = 0;
        char* end = nullptr;
        double d = v.empty() ? -1 : strtod(v.c_str(), &end);
        if (v.empty() || errno || *end || !(d >= 0 && d <= 1))
            return std::string("knob ") + name + " is a rate from 0 to 1 (such as 0.05), not \"" +
                   v + "\"";
        put(k, d);
        return {};
    };
}

// Stores the whole value through a member pointer when it has at most maxLen characters; an empty
// value is accepted and clears the field.
Setter text(std::string SimKnobs::*field, size_t maxLen, const char* name) {
    return [=](const std::string& v, SimKnobs& k) -> std::string {
        if (v.size() > maxLen)
            return std::string("knob ") + name + " takes at most " + std::to_string(maxLen) +
                   " characters";
        k.*field = v;
        return {};
    };
}

// Built on the first call and kept. Its order is the order of the help text and of the names
// listed in the unknown-knob error.
const std::vector<Knob>& knobs() {
    static const std::vector<Knob> list = {
        {"fw", "firmware version in the \"254?\" reply (3.62)", text(&SimKnobs::fw, 40, "fw")},
        {"fwdesc", "firmware description before the comma (Vorn5 organ firmware)",
         text(&SimKnobs::fwdesc, 80, "fwdesc")},
        {"fwname", "firmware name after the comma (Vorn5 Std)",
         text(&SimKnobs::fwname, 80, "fwname")},
        {"fpga", "FPGA configuration text of \"3?\" (5A2C0017; 00000000 or FFFFFFFF: none loaded)",
         text(&SimKnobs::fpga, 40, "fpga")},
        {"fpga_after_update", "FPGA text after \"UPD 2=1!\" (5A2C0017)",
         text(&SimKnobs::fpgaAfterUpdate, 40, "fpga_after_update")},
        {"core", "active scan core 0..9 of \"1240?\" (1)",
         whole(
             9, [](SimKnobs& k, uint64_t n) { k.core = int(n); }, "core")},
        {"ready_after", "this many \"253?\" queries go unanswered before the board is ready (0)",
         whole(
             1000000, [](SimKnobs& k, uint64_t n) { k.readyAfter = int(n); }, "ready_after")},
        {"silent", "1: the board never sends a byte (0)",
         flag([](SimKnobs& k, bool b) { k.silent = b; }, "silent")},
        {"no_hash",
         "1: printed output stops without its \"#\" line; 2: the board keeps printing lines until "
         "the next "
         "command (0)",
         whole(
             2, [](SimKnobs& k, uint64_t n) { k.noHash = int(n); }, "no_hash")},
        {"prompt", "1: prompt firmware, every answer ends with \">\" (0)",
         flag([](SimKnobs& k, bool b) { k.prompt = b; }, "prompt")},
        {"noise", "chance 0..1 of 1 to 4 noise bytes before each reply line (0)",
         rate([](SimKnobs& k, double d) { k.noise = d; }, "noise")},
        {"garble", "chance 0..1 that a reply line carries one wrong character (0)",
         rate([](SimKnobs& k, double d) { k.garble = d; }, "garble")},
        {"seed", "seed of noise and garble (1)",
         whole(
             UINT64_MAX, [](SimKnobs& k, uint64_t n) { k.seed = n; }, "seed")},
        {"slow", "extra milliseconds before every reply (0)",
         whole(
             60000, [](SimKnobs& k, uint64_t n) { k.slowMs = uint32_t(n); }, "slow")},
        {"upload_timeout", "milliseconds an upload may stall before the board gives it up (1000)",
         whole(
             600000, [](SimKnobs& k, uint64_t n) { k.uploadTimeoutMs = uint32_t(n); },
             "upload_timeout")},
        {"boot_timeout",
         "milliseconds of silence after which the boot loader starts the firmware (0: never)",
         whole(
             600000, [](SimKnobs& k, uint64_t n) { k.bootTimeoutMs = uint32_t(n); },
             "boot_timeout")},
        {"wrong_signature", "1: the AVR signs as another part (1E 95 0F); 2: it reads 00 00 00 (0)",
         whole(
             2, [](SimKnobs& k, uint64_t n) { k.wrongSignature = int(n); }, "wrong_signature")},
        {"isp_silent", "1: the ISP programmer answers nothing (vorn_simserver --isp) (0)",
         flag([](SimKnobs& k, bool b) { k.ispSilent = b; }, "isp_silent")},
        {"isp_no_target",
         "1: the ISP programmer finds no target, entering programming mode fails (0)",
         flag([](SimKnobs& k, bool b) { k.ispNoTarget = b; }, "isp_no_target")},
        {"reply.N", "fixed reply text for the query \"N?\" (a carriage return is added)", nullptr},
        {"unplug_after", "the adapter vanishes after this many bytes crossed the link (0: never)",
         whole(
             UINT64_MAX, [](SimKnobs& k, uint64_t n) { k.unplugAfter = n; }, "unplug_after")},
        {"refuse_open", "1: another program holds the adapter, opening it fails (0)",
         flag([](SimKnobs& k, bool b) { k.refuseOpen = b; }, "refuse_open")},
        {"reset_fails", "1: the chip's reset fails (0)",
         flag([](SimKnobs& k, bool b) { k.resetFails = b; }, "reset_fails")},
        {"adapters", "number of adapters on the bus, each with its own board (1)",
         whole(
             16, [](SimKnobs& k, uint64_t n) { k.adapters = int(n); }, "adapters")},
        {"serial", "serial text of the first adapter; the next ones count up (VORN0001)",
         text(&SimKnobs::serial, 16, "serial")},
        {"description", "adapter description (Vorn USB Extension)",
         text(&SimKnobs::description, 63, "description")},
        {"modem", "modem status bits the board drives: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80 (0)",
         whole(
             0xF0, [](SimKnobs& k, uint64_t n) { k.modem = uint32_t(n) & 0xF0; }, "modem")},
        {"usb_delay", "microseconds added to the arrival of every byte at the PC (0)",
         whole(
             10000000, [](SimKnobs& k, uint64_t n) { k.usbDelayUs = uint32_t(n); }, "usb_delay")},
        {"latency_ms",
         "the adapter's latency timer: bytes from the board reach the PC when 62 have gathered or "
         "this many ms after the last delivery; 16 as a fresh adapter on Linux, 0 for none (16)",
         whole(
             255, [](SimKnobs& k, uint64_t n) { k.latencyMs = uint8_t(n); }, "latency_ms")},
        {"event_char",
         "the adapter's event character as Linux's event_char attribute takes it: the character "
         "in the low 8 bits, 0x100 on; the chip passes its bytes on at once when it arrives "
         "(0x10d: at every CR); 0 off, as a fresh adapter (0)",
         whole(
             0x1FF, [](SimKnobs& k, uint64_t n) { k.eventChar = uint16_t(n); }, "event_char")},
    };
    return list;
}

// Every row's name, reply.N included, joined with ", " for the unknown-knob error.
std::string knownNames() {
    std::string s;
    for (const auto& k : knobs()) s += std::string(s.empty() ? "" : ", ") + k.name;
    return s;
}

// Splits at commas that are not escaped as "\,"; "\\" is a backslash.
std::vector<std::string> splitItems(const std::string& text) {
    // A backslash before any other character, or at the very end, is kept literally: "a\,b,c"
    // yields "a,b" and "c". Empty text yields one empty item.
    std::vector<std::string> items;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ',' || text[i + 1] == '\\')) {
            cur += text[++i];
        } else if (c == ',') {
            items.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last item is pushed even when empty, so "a,," yields "a", "" and ""; parseSimKnobs skips
    // the empty ones.
    items.push_back(cur);
    return items;
}

}  // namespace

namespace {

// Applies one "KNOB=VALUE" item (no adapter part) to `k`.
std::string applyItem(const std::string& item, SimKnobs& k) {
    auto eq = item.find('=');
    // With no '=', substr(0, npos) is the whole item and the value becomes "1".
    std::string name = item.substr(0, eq);
    // A bare name switches a knob on: "silent" is "silent=1".
    std::string value = eq == std::string::npos ? "1" : item.substr(eq + 1);
    // Matched by prefix before the table lookup, with N from 0 to 99999. The value is everything
    // after the first '=', so "reply.254=254=3.62" stores "254=3.62"; a repeated N replaces the
    // earlier text.
    if (name.rfind("reply.", 0) == 0) {
        uint64_t n = 0;
        if (!toUnsigned(name.substr(6), n) || n > 99999)
            return "knob reply.N needs a parameter number N, as in reply.254=254=3.62 [x\\, "
                   "y]; not \"" +
                   name + "\"";
        if (value.size() > 200) return "knob " + name + " takes at most 200 characters";
        k.replies[int(n)] = value;
        return {};
    }
    const Knob* found = nullptr;
    // Table names are all distinct, so at most one row matches.
    for (const auto& kn : knobs())
        if (name == kn.name && kn.set) found = &kn;
    if (!found)
        return "unknown simulator knob \"" + name + "\"; known knobs: " + knownNames() +
               " (--sim help)";
    return found->set(value, k);
}

}  // namespace

// Works on a copy seeded from out, so a failing item leaves out untouched, and values already in
// out survive for knobs the text does not name. Later items override earlier ones: "fw=1,fw=2"
// leaves fw "2".
std::string parseSimKnobs(const std::string& text, SimKnobs& out) {
    if (text == "help") return simKnobsHelp();
    SimKnobs k = out;
    for (const std::string& item : splitItems(text)) {
        if (item.empty()) continue;
        const std::string name = item.substr(0, item.find('='));
        // Example "silent@2=1": name "silent@2", knob "silent", index 2, own "silent=1".
        if (const auto at = name.find('@'); at != std::string::npos) {
            // One adapter's knob: checked now, applied when that adapter is made.
            const std::string knob = name.substr(0, at);
            uint64_t index = 0;
            // An empty index, as in "silent@=1", fails toUnsigned and is reported here.
            if (!toUnsigned(name.substr(at + 1), index) || index > 15)
                return "knob " + knob + "@N needs an adapter index N from 0 to 15, not \"" + name + "\"";
            if (knob == "adapters" || knob == "serial" || knob == "reset_fails")
                return "knob " + knob + " is the bus's, not one adapter's";
            const std::string own = knob + item.substr(name.size());
            // Applied to a throwaway copy only, so a bad value is reported at parse time while k
            // keeps the bus-wide value.
            SimKnobs probe = k;
            if (std::string err = applyItem(own, probe); !err.empty()) return err;
            // Kept as text in the given order, so knobsOfAdapter replays them in that order and a
            // later item for the same adapter wins.
            k.adapterItems[int(index)].push_back(own);
            continue;
        }
        if (std::string err = applyItem(item, k); !err.empty()) return err;
    }
    out = k;
    return {};
}

// Starts from the bus-wide knobs and clears adapterItems, so the result carries no per-adapter
// lists of its own. It then replays this adapter's items and discards any error text applyItem
// returns.
SimKnobs knobsOfAdapter(const SimKnobs& all, int index) {
    SimKnobs k = all;
    k.adapterItems.clear();
    if (const auto it = all.adapterItems.find(index); it != all.adapterItems.end())
        for (const std::string& item : it->second) applyItem(item, k);
    return k;
}

// Each name is padded to at least 18 columns so the help texts line up; a longer name pushes its
// text further right.
std::string simKnobsHelp() {
    std::ostringstream s;
    s << "Knobs of the simulated board, given as --sim KNOB=VALUE,KNOB=VALUE (a comma inside a "
         "value\n"
         "is written \\,; a bare KNOB means KNOB=1; KNOB@N=VALUE sets it for adapter N alone;\n"
         "defaults in brackets):\n";
    for (const auto& k : knobs()) {
        std::string name = k.name;
        name.resize(std::max<size_t>(name.size(), 18), ' ');
        s << "  " << name << " " << k.help << "\n";
    }
    return s.str();
}

// "VORN0001" at index 2: four trailing digits, head "VORN", 1+2=3, zero-padded back to width 4,
// giving "VORN0003". A number can outgrow its width: "VORN9" at index 1 gives "VORN10". Results
// are cut to 16 characters.
std::string adapterSerial(const SimKnobs& k, int index) {
    if (index == 0) return k.serial;
    const std::string& s = k.serial;
    size_t digits = s.size();
    while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    // No trailing digits, which includes an empty serial, means index+1 is appended: "ABC" at
    // index 1 gives "ABC2".
    if (digits == s.size()) return (s + std::to_string(index + 1)).substr(0, 16);
    std::string head = s.substr(0, digits);
    // At most 18 digits are read, so stoull's result stays below 10^18 and fits; the substring is
    // all digits and non-empty, so stoull gets a number.
    std::string num = std::to_string(std::stoull(s.substr(digits).substr(0, 18)) + uint64_t(index));
    size_t width = s.size() - digits;
    if (num.size() < width) num.insert(0, width - num.size(), '0');
    return (head + num).substr(0, 16);
}

}  // namespace vorn::sim

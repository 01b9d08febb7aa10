/*
 * Runs the board's firmware as a deterministic state machine driven only by the times the caller
 * passes. receive() collects CR-ended command lines for onLine, except while the board is held in
 * reset, sits in its boot loader or is taking an upload's raw bytes. onLine handles fixed
 * commands, "N?" queries and "N=V" settings. Each answer goes through replyLine, printLine or
 * prompt into sendText, where seeded noise and garble may spoil it before sendBytes gives every
 * byte a paced arrival time. advanceTo and nextEventUs share three timed conditions: the
 * boot-loader timeout, the endless status lines and the upload timeout.
 */
#include "sim/board_model.h"

#include <algorithm>
#include <cstdlib>

namespace vorn::sim {

namespace {

constexpr size_t maxLineLength = 255;
// Gap between status lines of the endless output (no_hash=2): 250 ms, so four lines a second.
constexpr uint64_t babblePeriodUs = 250000;
// Registers 8900 to 8999 take a word upload only when set with a trailing "!"; without it they are
// ordinary settings.
constexpr int uploadFirstReg = 8900;
constexpr int uploadLastReg = 8999;
// Largest upload accepted, in 32-bit words: 65536 words are 262144 bytes.
constexpr int64_t maxUploadWords = 65536;
// The boot loader answers from its receive loop, well inside a byte time.
constexpr uint64_t bootLoaderDelayUs = 20;

// Accepts 1 to 9 decimal digits and nothing else; signs, spaces and the empty string are refused.
bool isDigits(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal integer with an optional "-", as the PC writes them.
bool parseValue(const std::string& s, int32_t& v) {
    // Only the digit check drops a leading "-", so "+5", "--5" and a bare "-" are refused, while
    // atoll still reads the sign from s.
    std::string digits = (!s.empty() && s[0] == '-') ? s.substr(1) : s;
    if (!isDigits(digits)) return false;
    long long n = std::atoll(s.c_str());
    if (n < INT32_MIN || n > INT32_MAX) return false;
    v = int32_t(n);
    return true;
}

// Strips spaces only, not tabs; a line of nothing but spaces becomes empty and is handled like a
// bare CR.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// FPGA text of all zeros or all F's counts as unconfigured, so query 3 answers 0 for it and 1 for
// anything else.
bool blankFpga(const std::string& t) {
    return t == "00000000" || t == "FFFFFFFF";
}

}  // namespace

std::map<int, int32_t> defaultParams(const SimKnobs& knobs) {
    // The scan core is asked as 1240 by the line firmware and as 1496 by the
    // prompt firmware.
    return {{1240, knobs.core}, {1496, knobs.core}};
}

BoardModel::BoardModel(const SimKnobs& knobs)
    : m_knobs(knobs), m_random(knobs.seed), m_params(defaultParams(knobs)), m_fpga(knobs.fpga) {
    // Signature knob values 1 and 2 give the controller other signature bytes; any other value
    // keeps its own.
    if (knobs.wrongSignature == 1) m_avr.setSignature({0x1E, 0x95, 0x0F});
    if (knobs.wrongSignature == 2) m_avr.setSignature({0x00, 0x00, 0x00});
}

int32_t BoardModel::param(int n) const {
    auto it = m_params.find(n);
    return it == m_params.end() ? 0 : it->second;
}

int BoardModel::queryCount(int n) const {
    auto it = m_queries.find(n);
    return it == m_queries.end() ? 0 : it->second;
}

int BoardModel::commandCount(const std::string& line) const {
    auto it = m_commands.find(line);
    return it == m_commands.end() ? 0 : it->second;
}

// Earliest start of a reply: line end plus the fixed firmware delay plus slow_ms, so slowMs 5 adds
// 5000 µs.
uint64_t BoardModel::replyStart(uint64_t lineEndUs) const {
    return lineEndUs + firmwareDelayUs + uint64_t(m_knobs.slowMs) * 1000;
}

void BoardModel::receive(uint8_t b, uint64_t atUs) {
    // Timed events due up to this byte run first, so a timeout reply or status line due earlier
    // goes out before the byte is handled.
    advanceTo(atUs);
    m_received.push_back({atUs, b});
    if (m_heldInReset) return;
    if (m_loader) {
        onBootLoaderByte(b, atUs);
        return;
    }
    // During an upload every byte, CR and LF included, is data rather than line text.
    if (m_uploadReg) {
        onUploadByte(b, atUs);
        return;
    }
    // LF is ignored anywhere, so both CR and CR LF end a line.
    if (b == '\n') return;
    if (b == '\r') {
        std::string line;
        line.swap(m_line);
        // swap empties m_line before onLine runs, so a switch to the boot loader or upload starts
        // with no half line.
        onLine(line, atUs);
        return;
    }
    if (m_line.size() < maxLineLength)
        m_line += char(b);
    else
        m_lineTooLong = true;
}

void BoardModel::advanceTo(uint64_t nowUs) {
    // Leaves the boot loader only with a non-zero timeout knob, and only once time is strictly
    // past the last byte plus the timeout; that is why nextEventUs adds 1.
    if (m_loader && m_knobs.bootTimeoutMs &&
        nowUs > m_bootLastUs + uint64_t(m_knobs.bootTimeoutMs) * 1000)
        leaveBootLoader();
    // Each due status line is stamped with its scheduled time, not nowUs, so a late call catches
    // up on every missed line with even spacing.
    while (m_babbleNextUs <= nowUs) {
        uint64_t at = m_babbleNextUs;
        m_babbleNextUs += babblePeriodUs;
        printLine("status " + std::to_string(++m_babbleCount), at);
    }
    if (m_uploadReg) {
        uint64_t giveUp = m_uploadLastUs + uint64_t(m_knobs.uploadTimeoutMs) * 1000;
        if (nowUs > giveUp) {
            replyLine(
                std::to_string(m_uploadReg) + "=TIMEOUT " + std::to_string(m_uploadData.size()),
                giveUp);
            m_uploadReg = 0;
            m_uploadData.clear();
        }
    }
}

// Mirrors advanceTo: the earliest of the next status line and one microsecond past either timeout,
// so advancing to the returned time fires that event.
uint64_t BoardModel::nextEventUs() const {
    uint64_t next = m_babbleNextUs;
    if (m_loader && m_knobs.bootTimeoutMs)
        next = std::min(next, m_bootLastUs + uint64_t(m_knobs.bootTimeoutMs) * 1000 + 1);
    if (m_uploadReg) {
        uint64_t giveUp = m_uploadLastUs + uint64_t(m_knobs.uploadTimeoutMs) * 1000 + 1;
        if (giveUp < next) next = giveUp;
    }
    return next;
}

void BoardModel::onLine(const std::string& raw, uint64_t atUs) {
    m_lines.push_back(raw);
    m_babbleNextUs = neverUs;  // a new command ends an output that never ended
    uint64_t start = replyStart(atUs);
    // Write enable covers only the line right after "wen=1": it is read and cleared here, so
    // "wen=1" then "5=3" stores 5 in the EEPROM map, but any line between loses it.
    bool wen = m_writeEnable;
    m_writeEnable = false;
    // A too-long line is logged in m_lines but neither counted in m_commands nor parsed.
    if (m_lineTooLong) {
        m_lineTooLong = false;
        replyLine("?? line too long", start);
        return;
    }
    std::string line = trimmed(raw);
    ++m_commands[line];

    if (line.empty()) {
        if (m_knobs.prompt) prompt(start);
        return;
    }
    if (line == "wen=1" || line == "wen=0") {
        m_writeEnable = line == "wen=1";
        if (m_knobs.prompt) prompt(start);
        return;
    }
    if (line == "RLD") {
        printSteps({{0, "Vorn5 reloading"},
                    {30, "Firmware " + m_knobs.fw + " " + m_knobs.fwname},
                    {30, "FPGA " + m_fpga},
                    {10, "# ready"}},
                   start);
        return;
    }
    if (line == "UPD 2=1!" || line == "UPD 2=1") {
        m_fpga = m_knobs.fpgaAfterUpdate;
        printSteps({{0, "FPGA update started"},
                    {300, "Erasing configuration flash"},
                    {300, "Writing configuration flash"},
                    {300, "Verifying"},
                    {100, "# FPGA update done"}},
                   start);
        return;
    }
    if (line == "EPS=9!" || line == "EPS=9") {
        // Only the EEPROM map is cleared; RAM parameters keep their values until the next restart.
        m_eeprom.clear();
        ++m_factoryDefaults;
        printSteps({{0, "Storing factory defaults"}, {50, "# factory defaults stored"}}, start);
        return;
    }
    if (line == "9960=10!" || line == "9960=10") {
        printSteps({{0, "Program transfer to reverb DSP"},
                    {200, "DSP program 50%"},
                    {200, "DSP program 100%"},
                    {50, "# DSP program loaded"}},
                   start);
        return;
    }
    if (line == "9980=0" || line == "9980=0!") {
        // The firmware jumps to its boot loader, which does not speak lines.
        m_loader = std::make_unique<avr::Stk500v1BootLoader>(m_avr);
        // No reply is sent; the timeout counts from this line's end and later bytes go to the
        // loader.
        m_bootLastUs = atUs;
        return;
    }

    // "N?" queries N and "N=V" or "N=V!" sets it; N must be 1 to 9 digits, and text after "?"
    // makes the line unknown.
    size_t mark = line.find_first_of("?=");
    std::string number = line.substr(0, mark);
    if (mark != std::string::npos && isDigits(number)) {
        int n = std::atoi(number.c_str());
        if (line[mark] == '?' && mark + 1 == line.size()) {
            query(n, start);
            return;
        }
        if (line[mark] == '=') {
            std::string value = line.substr(mark + 1);
            bool bang = !value.empty() && value.back() == '!';
            // A trailing "!" asks for an echo and marks an upload; it is removed before parsing,
            // so "5=-3!" sets 5 to -3.
            if (bang) value.pop_back();
            int32_t v = 0;
            if (parseValue(value, v)) {
                if (bang && n >= uploadFirstReg && n <= uploadLastReg) {
                    if (v < 0 || v > maxUploadWords) {
                        replyLine("?? upload of " + value + " words refused", start);
                        return;
                    }
                    // Acknowledges with the value for the prompt firmware and with the line minus
                    // "!" for the line firmware: "8901=2!" gives "8901=2".
                    replyLine(m_knobs.prompt ? value : line.substr(0, line.size() - 1), start);
                    m_uploadReg = n;
                    m_uploadWords = uint32_t(v);
                    m_uploadData.clear();
                    m_uploadLastUs = atUs;
                    // Zero words means no bytes will come, so a dummy byte finishes the upload
                    // now; onUploadByte does not store it.
                    if (v == 0) onUploadByte(0, atUs);
                    return;
                }
                if (wen) m_eeprom[n] = v;
                set(n, v, bang, start);
                return;
            }
        }
    }
    replyLine("?? " + line, start);
}

void BoardModel::onUploadByte(uint8_t b, uint64_t atUs) {
    // Bytes are kept only while words are expected, and each byte restarts the upload timeout.
    if (m_uploadWords) m_uploadData.push_back(b);
    m_uploadLastUs = atUs;
    if (m_uploadData.size() < size_t(m_uploadWords) * 4) return;
    std::vector<uint32_t> words(m_uploadWords);
    // Words are little-endian: bytes 01 02 03 04 give 0x04030201.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(m_uploadData[4 * i]) | uint32_t(m_uploadData[4 * i + 1]) << 8 |
                   uint32_t(m_uploadData[4 * i + 2]) << 16 |
                   uint32_t(m_uploadData[4 * i + 3]) << 24;
    m_uploads[m_uploadReg] = std::move(words);
    std::string reg = std::to_string(m_uploadReg);
    m_uploadReg = 0;
    m_uploadData.clear();
    replyLine(m_knobs.prompt ? "OK " + std::to_string(m_uploadWords)
                             : reg + "=OK " + std::to_string(m_uploadWords),
              replyStart(atUs));
}

void BoardModel::query(int n, uint64_t startUs) {
    ++m_queries[n];
    // The first readyAfter queries of 253 get no reply: with readyAfter 2, the third "253?" is the
    // first answered.
    if (n == 253 && ++m_readyQueries <= m_knobs.readyAfter) return;  // still starting up
    // A reply knob overrides the built-in answer; for 9999 it also skips the restart.
    if (auto it = m_knobs.replies.find(n); it != m_knobs.replies.end()) {
        replyLine(it->second, startUs);
        return;
    }
    replyLine(queryText(n), startUs);
    if (n == 9999) restart();
}

// The reply to "N?". The line firmware answers "N=value note"; the prompt
// firmware answers the value first and leaves out "N=".
std::string BoardModel::queryText(int n) {
    std::string value, note;
    switch (n) {
        case 253:
            value = "1";
            note = m_knobs.prompt ? "253 ready" : "ready";
            break;
        case 254:
            value = m_knobs.fw;
            note = "[" + m_knobs.fwdesc + ", " + m_knobs.fwname + "]";
            break;
        case 3:
            value = blankFpga(m_fpga) ? "0" : "1";
            note = "[ " + m_fpga + "]";
            break;
        case 9996:
            value = "1";
            note = "PROG released";
            break;
        case 9999:
            value = "1";
            note = "reset";
            break;
        default:
            value = std::to_string(param(n));
    }
    // Query 3 with FPGA "00000000" gives "3=0 [ 00000000]" from the line firmware and "0 [
    // 00000000]" from the prompt firmware.
    std::string text = m_knobs.prompt ? value : std::to_string(n) + "=" + value;
    return note.empty() ? text : text + " " + note;
}

void BoardModel::set(int n, int32_t v, bool bang, uint64_t startUs) {
    m_params[n] = v;
    // Parameter 65 moves the test port only for 0 to 7; other values are stored but leave the port
    // unchanged.
    if (n == 65 && v >= 0 && v <= 7) m_testPort = v;
    if (bang)
        replyLine(m_knobs.prompt ? std::to_string(v) : std::to_string(n) + "=" + std::to_string(v),
                  startUs);
    else if (m_knobs.prompt)
        prompt(startUs);
}

void BoardModel::printSteps(const std::vector<Step>& steps, uint64_t startUs) {
    uint64_t t = startUs;
    size_t count = steps.size();
    // noHash 1 or 2 drops the last step, so steps must not be empty.
    if (m_knobs.noHash) --count;  // the closing "#" line never comes
    for (size_t i = 0; i < count; ++i) {
        // Pauses add up: steps of 0, 30, 30 and 10 ms print at 0, 30, 60 and 70 ms after start.
        t += steps[i].afterMs * 1000;
        printLine(steps[i].text, t);
    }
    if (m_knobs.noHash == 2)
        m_babbleNextUs = t + babblePeriodUs;
    else if (m_knobs.noHash == 0 && m_knobs.prompt)
        prompt(t);
}

void BoardModel::restart() {
    m_params = defaultParams(m_knobs);
    for (const auto& [n, v] : m_eeprom) m_params[n] = v;
    // operator[] adds parameter 65 as 0 when absent, so params() then lists it.
    m_testPort = (m_params[65] >= 0 && m_params[65] <= 7) ? m_params[65] : 0;
    m_writeEnable = false;
    m_babbleNextUs = neverUs;
    ++m_resets;
}

void BoardModel::onBootLoaderByte(uint8_t b, uint64_t atUs) {
    m_bootLastUs = atUs;
    std::vector<uint8_t> answer;
    m_loader->feed(&b, 1, answer);
    // A board that never sends (a broken transmit line) is mute in its boot
    // loader too; noise and garble belong to the firmware's lines.
    if (!m_knobs.silent) {
        // Answers start 20 µs after the byte and are paced like all other output.
        uint64_t start = atUs + bootLoaderDelayUs;
        for (uint8_t a : answer) m_out.push_back({m_pacer.next(start), a});
    }
    if (m_loader->finished()) leaveBootLoader();
}

void BoardModel::leaveBootLoader() {
    // Does nothing outside the boot loader, so each loader run is counted once.
    if (!m_loader) return;
    m_loader.reset();
    ++m_bootLoaderRuns;
    startFirmware();
}

void BoardModel::setHeldInReset(bool held) {
    if (held == m_heldInReset) return;
    m_heldInReset = held;
    if (held) {
        // Whatever the UART had not sent yet is lost with the reset.
        m_out.clear();
        // Dropping the loader here neither counts a boot-loader run nor starts the firmware;
        // release starts the firmware, not the loader.
        m_loader.reset();
        m_babbleNextUs = neverUs;
        m_uploadReg = 0;
        m_uploadData.clear();
    } else {
        startFirmware();
    }
}

void BoardModel::startFirmware() {
    m_line.clear();
    m_lineTooLong = false;
    m_uploadReg = 0;
    m_uploadData.clear();
    restart();
}

void BoardModel::replyLine(const std::string& text, uint64_t startUs) {
    // The text length alone is passed on, so garble never hits the terminator.
    sendText(text + (m_knobs.prompt ? "\r\n>" : "\r"), text.size(), startUs);
}

void BoardModel::printLine(const std::string& text, uint64_t startUs) {
    sendText(text + "\r\n", text.size(), startUs);
}

void BoardModel::prompt(uint64_t startUs) {
    sendText(">", 0, startUs);
}

void BoardModel::sendText(std::string text, size_t contentLength, uint64_t startUs) {
    if (m_knobs.silent) return;
    // Noise is 1 to 4 random bytes sent before the text, from the same start time.
    if (m_random.chance(m_knobs.noise)) {
        // Noise never holds a line end or a prompt, so it spoils a line's
        // content without ending it.
        std::string noise;
        for (uint32_t i = 1 + m_random.below(4); i > 0; --i) {
            uint8_t b;
            do b = uint8_t(m_random.below(256));
            while (b == '\r' || b == '>');
            noise += char(b);
        }
        sendBytes(noise, startUs);
    }
    if (contentLength && m_random.chance(m_knobs.garble)) {
        size_t at = m_random.below(uint32_t(contentLength));
        char c;
        // The replacement is printable from 0x21 to 0x7E, differs from the original and is never
        // ">", so the line keeps its length.
        do c = char(0x21 + m_random.below(0x7E - 0x21 + 1));
        while (c == text[at] || c == '>');
        text[at] = c;
    }
    sendBytes(text, startUs);
}

void BoardModel::sendBytes(const std::string& bytes, uint64_t startUs) {
    for (char c : bytes) m_out.push_back({m_pacer.next(startUs), uint8_t(c)});
}

}  // namespace vorn::sim

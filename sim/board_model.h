#pragma once
// The board's firmware as the PC meets it over the serial line: a
// deterministic model. Bytes come in with the time they reached the board;
// bytes go out with the time they arrive at the adapter, paced like the
// 57600-baud line. Nothing here reads a clock: time is what the caller says.
//
// The board's AVR is part of it: "9980=0" restarts the board into its boot
// loader, which takes the port's bytes (STK500 version 1, at the same 57600
// baud) until avrdude leaves programming mode; then the firmware starts
// afresh. An ISP programmer wired to the same controller holds the board in
// reset while it programs (see setHeldInReset).

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/line_timing.h"
#include "sim/avr/avr_controller.h"
#include "sim/avr/stk500v1_boot_loader.h"
#include "sim/sim_knobs.h"

namespace vorn::sim {

class BoardModel {
  public:
    explicit BoardModel(const SimKnobs& knobs);

    // A byte that reached the board at `atUs`. Times must not go back.
    void receive(uint8_t b, uint64_t atUs);
    // Lets the firmware do what it does on its own up to `nowUs`: keep
    // printing (no_hash=2), give up a stalled upload.
    void advanceTo(uint64_t nowUs);
    // The earliest time at which something is sent or decided without new
    // input; neverUs when the board is idle.
    uint64_t nextEventUs() const;

    // Bytes the board has sent, in order, each with the time its stop bit
    // reached the adapter. The wire takes them from the front.
    std::deque<TimedByte>& output() { return m_out; }

    // ---- what tests read ----------------------------------------------------
    const SimKnobs& knobs() const { return m_knobs; }
    // Every byte received, with its time at the board.
    const std::vector<TimedByte>& received() const { return m_received; }
    // The text of every complete command line, in order.
    const std::vector<std::string>& lines() const { return m_lines; }
    // Current parameter values (RAM) and what was written to the EEPROM.
    int32_t param(int n) const;
    const std::map<int, int32_t>& params() const { return m_params; }
    const std::map<int, int32_t>& eeprom() const { return m_eeprom; }
    // Words of the last completed upload to register 8900 + core.
    const std::map<int, std::vector<uint32_t>>& uploads() const { return m_uploads; }
    bool uploading() const { return m_uploadReg != 0; }
    int testPort() const { return m_testPort; }
    // How often "N?" was asked, and how often each other command line came.
    int queryCount(int n) const;
    int commandCount(const std::string& line) const;
    const std::string& fpgaText() const { return m_fpga; }
    bool inBootLoader() const { return m_loader != nullptr; }
    // The boot loader while the board is in it, else nullptr.
    const avr::Stk500v1BootLoader* bootLoader() const { return m_loader.get(); }
    // The AVR's memories, fuses and lock, as both programming paths leave them.
    avr::AvrController& controller() { return m_avr; }
    const avr::AvrController& controller() const { return m_avr; }
    // How often the boot loader handed over to the firmware.
    int bootLoaderRuns() const { return m_bootLoaderRuns; }
    bool heldInReset() const { return m_heldInReset; }
    int resetCount() const { return m_resets; }
    int factoryDefaultsStored() const { return m_factoryDefaults; }
    bool ready() const { return m_readyQueries > m_knobs.readyAfter; }

    // ---- what tests change ---------------------------------------------------
    void setParam(int n, int32_t v) { m_params[n] = v; }
    // From now on "N?" is answered with `text`, as the reply.N knob does from
    // the start (a board whose firmware goes wrong while it runs).
    void setReply(int n, const std::string& text) { m_knobs.replies[n] = text; }
    // The boot loader hands over to the firmware again (as after a boot-loader
    // time-out); the line protocol works again.
    void leaveBootLoader();

    // An ISP programmer holds the AVR in reset while it programs: the board
    // stops mid-sentence and hears nothing. Let go, it starts its firmware
    // afresh.
    void setHeldInReset(bool held);

  private:
    struct Step {
        uint64_t afterMs;  // pause before this line, from the previous one
        std::string text;
    };

    void onLine(const std::string& line, uint64_t atUs);
    void onUploadByte(uint8_t b, uint64_t atUs);
    void query(int n, uint64_t startUs);
    void set(int n, int32_t v, bool bang, uint64_t startUs);
    void printSteps(const std::vector<Step>& steps, uint64_t startUs);
    void restart();
    void onBootLoaderByte(uint8_t b, uint64_t atUs);
    // The AVR comes out of its boot loader or of reset: the firmware starts
    // with nothing half-received.
    void startFirmware();
    // A reply of one line: its terminator depends on the firmware.
    void replyLine(const std::string& text, uint64_t startUs);
    // A printed line of a longer output, ended by CR LF.
    void printLine(const std::string& text, uint64_t startUs);
    void prompt(uint64_t startUs);
    void sendText(std::string text, size_t contentLength, uint64_t startUs);
    void sendBytes(const std::string& bytes, uint64_t startUs);
    uint64_t replyStart(uint64_t lineEndUs) const;
    std::string queryText(int n);

    SimKnobs m_knobs;
    SimRandom m_random;
    std::deque<TimedByte> m_out;
    LinePacer m_pacer;

    std::vector<TimedByte> m_received;
    std::vector<std::string> m_lines;
    std::string m_line;
    bool m_lineTooLong = false;

    std::map<int, int32_t> m_params;
    std::map<int, int32_t> m_eeprom;
    std::map<int, int> m_queries;
    std::map<std::string, int> m_commands;
    bool m_writeEnable = false;
    int m_readyQueries = 0;
    int m_testPort = 0;
    std::string m_fpga;
    avr::AvrController m_avr;
    std::unique_ptr<avr::Stk500v1BootLoader> m_loader;
    uint64_t m_bootLastUs = 0;
    int m_bootLoaderRuns = 0;
    bool m_heldInReset = false;
    int m_resets = 0;
    int m_factoryDefaults = 0;

    // Upload in progress: register, bytes still expected, what came so far.
    int m_uploadReg = 0;
    uint32_t m_uploadWords = 0;
    std::vector<uint8_t> m_uploadData;
    uint64_t m_uploadLastUs = 0;
    std::map<int, std::vector<uint32_t>> m_uploads;

    // no_hash=2: the next status line of an output that never ends.
    uint64_t m_babbleNextUs = neverUs;
    uint32_t m_babbleCount = 0;
};

// Parameters with a value other than 0 after power-up.
std::map<int, int32_t> defaultParams(const SimKnobs& knobs);

}  // namespace vorn::sim

#pragma once
// The knobs of the simulated board: what real boards and cables do that a
// test or a demonstration wants to provoke. Parsed from "KNOB=VALUE,KNOB=VALUE"
// (a comma inside a value is written "\,").

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorn::sim {

struct SimKnobs {
    // Firmware identity.
    std::string fw = "3.62";                      // version in the "254?" reply
    std::string fwdesc = "Vorn5 organ firmware";  // text before the comma in "254?"
    std::string fwname = "Vorn5 Std";             // text after the comma: the firmware's name
    std::string fpga = "5A2C0017";                // configuration text in the "3?" reply
    std::string fpgaAfterUpdate = "5A2C0017";     // what "UPD 2=1!" leaves loaded
    int core = 1;                                 // active scan core, "1240?"

    // Behaviour.
    int readyAfter = 0;                  // this many "253?" queries go unanswered first
    bool silent = false;                 // the board never sends a byte
    int noHash = 0;                      // 1: printed output stops without its "#" line;
                                         // 2: the board keeps printing until the next command
    bool prompt = false;                 // ">" prompt firmware
    double noise = 0;                    // chance of noise bytes before each reply line
    double garble = 0;                   // chance that a reply line has a wrong character
    uint64_t seed = 1;                   // for noise and garble
    uint32_t slowMs = 0;                 // extra firmware delay before every reply
    uint32_t uploadTimeoutMs = 1000;     // an upload that stalls this long is given up
    std::map<int, std::string> replies;  // reply.N: fixed reply text for "N?"

    // The AVR and its programmers.
    uint32_t bootTimeoutMs = 0;  // the boot loader starts the firmware after this silence (0: never)
    int wrongSignature = 0;      // 1: the controller signs as another part; 2: it reads all zeros
    bool ispSilent = false;      // the ISP programmer answers nothing (server only)
    bool ispNoTarget = false;    // the ISP programmer finds no target (server only)

    // Adapter and cable.
    uint64_t unplugAfter = 0;  // the adapter vanishes after this many bytes crossed (0: never)
    bool refuseOpen = false;   // another program holds the adapter
    bool resetFails = false;   // the chip's reset fails
    int adapters = 1;
    std::string serial = "VORN0001";
    std::string description = "Vorn USB Extension";
    uint32_t modem =
        0;  // modem status bits the board drives (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80)
    uint32_t usbDelayUs = 0;  // added to the arrival time of every byte at the PC
    // The adapter's receive latency timer at plug-in: bytes from the board are
    // passed on when 62 have gathered or when this many ms have passed since
    // the last delivery. 16 ms is what Linux leaves a fresh FT232R at; 0 passes
    // every byte on at once.
    uint8_t latencyMs = 16;
    // The adapter's event character at plug-in, as Linux's event_char
    // attribute takes it: the character in the low 8 bits, bit 8 on (0x10d:
    // CR, so every reply of the board is passed on as soon as its CR
    // arrives). Off on a fresh chip.
    uint16_t eventChar = 0;

    // Knobs for one adapter of several ("silent@2": adapter 2's board is
    // silent), by index from 0, each item as given; the adapter's own knobs
    // are the others with these applied (knobsOfAdapter).
    std::map<int, std::vector<std::string>> adapterItems;
};

// Parses `text` over the defaults already in `out`. Answers an error text
// (unknown knob with the list of known ones, bad value), empty on success.
// "help" answers the help text as its error, so a program shows it and stops.
std::string parseSimKnobs(const std::string& text, SimKnobs& out);

// One line per knob with its default, for --sim help.
std::string simKnobsHelp();

// The knobs adapter `index` and its board have: `all` with the items given
// for that adapter alone applied over it.
SimKnobs knobsOfAdapter(const SimKnobs& all, int index);

// The serial text of adapter `index` (0-based): the knob's text for adapter 0,
// the same with its trailing number counted up for the others.
std::string adapterSerial(const SimKnobs& k, int index);

}  // namespace vorn::sim

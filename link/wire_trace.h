#pragma once
// The wire trace: every byte the chip wrapper writes to the adapter or reads
// from it, with the time it crossed and its direction, control bytes made
// visible, appended to a file. When a station misbehaves this is what the
// board really heard and said, without a protocol analyser on the cable.
//
// One line per stretch of bytes in one direction:
//
//     0.002137 TX 253?\r
//     0.004012 RX 253=1 ready\r
//
// seconds since the trace was opened, "TX" towards the board, "RX" from it.
// A stretch ends with a line end (CR, LF or CR LF), a change of direction, a
// pause of more than 10 ms or 64 bytes, so replies read one byte at a time
// still give one line each and an upload gives lines of 64 bytes. A write or
// read the driver refused is marked "TX!" or "RX!".

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vorn {

enum class WireDirection { ToBoard, FromBoard };

// One trace file. A chip traces into the one its link was given, else into
// the program's (--trace), so one link's bytes can be traced without
// another's. Safe to use from several threads.
class WireTrace {
  public:
    WireTrace();
    ~WireTrace();  // writes what is still held back
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    // Opens `path` for appending and writes a header line naming the program
    // and the local time. Answers an error text naming the file, empty on
    // success. A file already open is closed first.
    std::string open(const std::string& path);
    // Writes what is still held back and closes the file.
    void close();
    bool on() const;
    // Bytes that crossed (or, with ok false, that the driver refused to move).
    void add(WireDirection direction, const void* data, size_t count, bool ok = true);

  private:
    class State;
    std::unique_ptr<State> m_state;
};

// The program's trace, opened by --trace; closed at exit.
WireTrace& programWireTrace();

// The program's trace, as the programs use it.
std::string openWireTrace(const std::string& path);
void closeWireTrace();
bool wireTraceOn();
void traceWire(WireDirection direction, const void* data, size_t count, bool ok = true);

// The bytes with control bytes made visible: CR as \r, LF as \n, TAB as \t, a
// backslash as \\, other bytes below 32 and 127..255 as \xHH.
std::string visibleBytes(std::string_view bytes);

}  // namespace vorn

// The finalizer's console reader fed an arbitrary byte stream at arbitrary
// pace, in both framings, in virtual time: it ends within its time limits,
// shows only printable lines, no more of them than the stream ended, and stops
// at the first line beginning with "#".
#include <QString>
#include <cstdint>
#include <string>

#include "finalize/finalizer_jobs.h"
#include "link/vorn_com.h"
#include "tests/link/wire_driver.h"

using namespace vorn;

namespace {
class QuietFace : public finalize::JobFace {
public:
    explicit QuietFace(Link& link) : link(link) {}
    Link& link;
    QStringList lines;
    void logLine(const QString& text) override { lines << text; }
    void clearConsole() override { lines.clear(); }
    QString consoleText() const override { return lines.join('\n'); }
    void markBusy() override {}
    void linkGone() override { link.connected = false; }
    void tell(const QString&, Icon) override {}
    std::optional<QString> chooseFile(const QString&, int, const QString&) override { return {}; }
    void chooseDevice() override {}
    finalize::ToolRun runTool(const QString&, const QStringList&, bool,
                              finalize::ToolRunOptions) override {
        return {};
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool prompt = data[0] & 1;
    const uint64_t gapUs = 50u + (data[0] >> 1) * 997u;  // up to about 127 ms a byte
    std::string stream(reinterpret_cast<const char*>(data + 3), size - 3);

    Link link;
    VirtualTimeHost clock(0xFFFFF000u + data[1]);  // wrap-around included
    setHost(&clock);
    auto* wire = new test::WireDriver;
    link.bindDriver(std::unique_ptr<Driver>(wire));
    std::string msg;
    link.createDeviceList(msg);
    link.connectDevice(0, msg);
    link.setFraming(prompt ? Framing::Prompt : Framing::Line);
    wire->arrive(stream, 0, gapUs);

    QuietFace face(link);
    finalize::FinalizerJobs jobs(link, face);
    jobs.consoleSilenceMs = 50u + data[1] * 4u;
    jobs.consoleTotalMs = 200u + data[2] * 40u;
    const uint64_t before = clock.nowUs();
    jobs.consoleReader();
    const uint64_t tookMs = (clock.nowUs() - before) / 1000;
    if (tookMs > jobs.consoleTotalMs + 200) __builtin_trap();

    size_t ends = 0;
    for (char c : stream) ends += c == '\r';
    const QString warning = QStringLiteral("##### Warning: No response or process timed out");
    qsizetype shown = 0;
    for (const QString& l : face.lines) {
        if (l == warning) continue;
        ++shown;
        for (QChar c : l)
            if (c.unicode() < 32) __builtin_trap();
    }
    if (prompt) {
        if (shown != 0) __builtin_trap();  // this firmware's printing is not shown
    } else {
        // Every line ended by a carriage return, and one partial line at most.
        if (size_t(shown) > ends + 1) __builtin_trap();
        // Nothing is shown after a line beginning with "#" but the time-out
        // warning (for such a line cut short by the silence).
        for (qsizetype i = 0; i + 1 < face.lines.size(); ++i)
            if (face.lines[i].startsWith(QLatin1Char('#')) && face.lines[i] != warning &&
                !(i + 2 == face.lines.size() && face.lines[i + 1] == warning))
                __builtin_trap();
    }
    link.release();
    link.unbindDriver();
    setHost(nullptr);
    return 0;
}

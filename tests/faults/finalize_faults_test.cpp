// What a bench throws at the finalizer: a silent or dying board, printed
// output without its closing "#" line or without end, a noisy line, a pulled
// cable, a reply without its number, a ready reply gone wrong, an adapter
// held by another program.
// Each case runs through the real window on the simulated board in virtual
// time; it must end within the time-outs of what it runs, say so on the
// console or in a box, and leave a window that still answers its buttons.
#include <QFile>
#include <functional>

#include "tests/finalize/avr_files.h"
#include "tests/faults/fault_clock.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

class FinalizeFaults;

struct FinalizeFault {
    const char* name;
    std::string knobs;
    bool connectFirst = true;
    std::function<void(FinalizeFaults&)> act;
    uint64_t maxMs;   // upper bound of the operation in virtual time
    QString mustSee;  // in a console line or a box
    bool boxExpected = false;
    QStringList mustNotSee = {};  // in no console line nor box
};
void PrintTo(const FinalizeFault& c, std::ostream* os) { *os << c.name; }

class FinalizeFaults : public FinalizeWindowTest, public testing::WithParamInterface<FinalizeFault> {
public:
    using FinalizeWindowTest::board;
    using FinalizeWindowTest::clickDevice;
    using FinalizeWindowTest::f;
    using FinalizeWindowTest::prompter;
    void silenceAfter(size_t lines) { faults::silenceAfter(hooked, *sim, lines); }
    void unplugAfter(size_t lines) { faults::unplugAfter(hooked, *sim, lines); }
    void upload(int words) {
        const QString path = folder.filePath(QStringLiteral("core.dat"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(words * 4, '\x5a'));
        file.close();
        prompter->answerFile(path);
        f().ButtonUpStream->click();
    }
    void productionReady() {
        writeProductionFiles(folder.path());
        writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
        copyAvrdudeConf(folder.path());
        installStandInAvrdude(folder.path());
        f().ProductionMode1->trigger();
    }

    vorn::faults::HookedHost hooked{clock};
};

void finalize(FinalizeFaults& t) { t.f().BtnFinalize->click(); }
void resetVorn(FinalizeFaults& t) { t.f().BtnRefresh->click(); }

// The finalizer's printed output waits 60 s of silence and 10 min in all.
constexpr uint64_t consoleSilence = 60'000, consoleTotal = 600'000;

const FinalizeFault cases[] = {
    {"SilentBoardAtDevice", "silent=1", false, [](FinalizeFaults& t) { t.clickDevice(); }, 60'000,
     "No response from Vorn serial port driver!"},
    {"BoardStopsDuringResetVorn", "", true,
     [](FinalizeFaults& t) {
         t.silenceAfter(2);
         resetVorn(t);
     },
     60'000, timedOutLine},
    {"BoardStopsDuringUpload", "", true,
     [](FinalizeFaults& t) {
         t.silenceAfter(2);
         t.upload(2000);
     },
     10'000, "-9999"},
    {"BoardStopsDuringFinalize", "", true,
     [](FinalizeFaults& t) {
         t.silenceAfter(4);
         finalize(t);
     },
     consoleSilence * 2 + 60'000, timedOutLine},
    {"BoardStopsDuringProductionRun", "", true,
     [](FinalizeFaults& t) {
         t.productionReady();
         t.prompter->clearShown();
         // Silent once avrdude's part is over and the board is read again.
         t.prompter->onShown = [&t](const ScriptedPrompter::Shown& s) {
             if (s.text.startsWith("Insert jumpers JP7/JP8")) t.silenceAfter(3);
         };
         t.f().ProdProg->click();
     },
     consoleTotal, "Vorn does not respond. Cycle power and finalize again.", true},
    {"PrintedOutputWithoutHash", "no_hash=1", true, finalize, consoleSilence * 2 + 60'000,
     timedOutLine},
    {"PrintedOutputWithoutEnd", "no_hash=2", true, finalize, consoleTotal * 2 + 60'000,
     timedOutLine},
    {"NoisyGarbledLine", "noise=0.3,garble=0.3,seed=7", true, resetVorn, 60'000, "Firmware"},
    // A pulled cable ends the job at once, with one line saying where: no
    // query of the closed chip, no time-out, no verdict on versions not read.
    {"CablePulledDuringFinalize", "", true,
     [](FinalizeFaults& t) {
         t.unplugAfter(5);
         finalize(t);
     },
     4'000, "##### Error: Finalize stopped at \"EPS=9!\": the USB link was lost.", false,
     {"Program transfer to Reverb DSP...", timedOutLine, "Firmware version below"}},
    {"CablePulledDuringFinalizesReadout", "", true,
     [](FinalizeFaults& t) {
         t.unplugAfter(2);
         finalize(t);
     },
     2'000, "##### Error: Finalize stopped at the version readout: the USB link was lost.", false,
     {"Save Factory Defaults...", timedOutLine, "Firmware version below"}},
    {"CablePulledDuringResetVorn", "", true,
     [](FinalizeFaults& t) {
         t.unplugAfter(1);
         resetVorn(t);
     },
     1'000, "##### Error: Reset Vorn stopped at \"RLD\": the USB link was lost.", false,
     {timedOutLine, "Firmware version below", "Scan Version: "}},
    {"CablePulledDuringDevicesReadout", "", false,
     [](FinalizeFaults& t) {
         t.unplugAfter(3);
         t.clickDevice();
     },
     2'000, "##### Error: Device stopped at the version readout: the USB link was lost.", false,
     {timedOutLine, "Firmware version below", "No response from Vorn serial port driver!"}},
    {"CablePulledDuringUpdFpgasReadyWait", "", true,
     [](FinalizeFaults& t) {
         t.unplugAfter(1);
         t.f().BtnFPGAprog->click();
     },
     2'000, "##### Error: Upd FPGA stopped at the ready wait: the USB link was lost.", false,
     {timedOutLine, "UPD 2=1!"}},
    {"CablePulledDuringUpload", "", true,
     [](FinalizeFaults& t) {
         t.unplugAfter(2);
         t.upload(2000);
     },
     10'000, "#####"},
    {"FirmwareReplyWithoutNumber", "reply.254=254=none", false,
     [](FinalizeFaults& t) { t.clickDevice(); }, 60'000, "none", true},
    // The ready check looks for the echoed number only: a ready reply whose
    // value is missing or no number still counts, and the readout goes on.
    {"ReadyReplyWithoutValueAtDevice", "reply.253=253=", false,
     [](FinalizeFaults& t) { t.clickDevice(); }, 60'000, "Found Firmware"},
    {"ReadyReplyWithTextForValueAtDevice", "reply.253=253=abc", false,
     [](FinalizeFaults& t) { t.clickDevice(); }, 60'000, "Found Firmware"},
    // Without the number the board is never ready: Device gives up after its
    // short check, the readout's own ready wait after its 26 queries.
    {"ReadyReplyWithoutNumberAtDevice", "reply.253=ready", false,
     [](FinalizeFaults& t) { t.clickDevice(); }, 60'000, "No response from Vorn serial port driver!"},
    {"ReadyReplyLosesItsNumberBeforeResetVorn", "", true,
     [](FinalizeFaults& t) {
         t.board().setReply(253, "=1 ready");
         resetVorn(t);
     },
     60'000, timedOutLine},
    {"AdapterHeldByAnotherProgram", "refuse_open=1", false,
     [](FinalizeFaults& t) { t.clickDevice(); }, 1'000, "Open FTDI device..."},
};

TEST_P(FinalizeFaults, EndsInTimeSaysSoAndLeavesAWorkingWindow) {
    const FinalizeFault& c = GetParam();
    start(c.knobs);
    setHost(&hooked);
    if (c.connectFirst) connectBoard();
    window->clearConsole();
    prompter->clearShown();

    const uint64_t before = nowMs();
    c.act(*this);
    const uint64_t tookMs = nowMs() - before;
    hooked.atWait = nullptr;
    prompter->onShown = nullptr;
    const QString all = (console() + prompter->messages()).join('\n');
    EXPECT_LE(tookMs, c.maxMs) << all.toStdString();
    if (getenv("FAULTS_VERBOSE")) std::cerr << c.name << ": " << tookMs << " ms\n" << all.toStdString() << "\n";
    EXPECT_TRUE(all.contains(c.mustSee)) << all.toStdString();
    for (const QString& never : c.mustNotSee) EXPECT_FALSE(all.contains(never)) << all.toStdString();
    // A job that stopped says so once.
    EXPECT_LE(console().filter(QStringLiteral(" stopped at ")).size(), 1) << all.toStdString();
    EXPECT_EQ(prompter->messages().size() > 0, c.boxExpected) << all.toStdString();

    // Usable afterwards: Close answers, and Device goes through its dialog to
    // a verdict of its own (a board back from reset connects again).
    if (!sim->adapter(0).gone() && board().heldInReset()) board().setHeldInReset(false);
    f().BtnClose->click();
    EXPECT_FALSE(link.connected);
    const int dialogs = prompter->count(ScriptedPrompter::Shown::Dialog);
    const int boxes = int(prompter->messages().size());
    const uint64_t again = nowMs();
    clickDevice();
    // A board that is still faulty may take the operation's own time again.
    EXPECT_LE(nowMs() - again, std::max<uint64_t>(c.maxMs, 60'000));
    EXPECT_TRUE(link.connected || prompter->count(ScriptedPrompter::Shown::Dialog) == dialogs + 1 ||
                int(prompter->messages().size()) > boxes)
        << console().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bench, FinalizeFaults, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::finalize::test

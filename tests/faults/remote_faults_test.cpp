// What a bench throws at the tester: a silent or dying board, a noisy line,
// a pulled cable, a reply without its number, a ready reply gone wrong, an
// adapter held by another program. Each case runs through the real window on the simulated board in
// virtual time; it must end within the time-outs of what it runs, say so on
// the console or in a box, and leave a window that still answers its buttons.
#include <QFile>
#include <functional>

#include "tests/faults/fault_clock.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

class RemoteFaults;

struct RemoteFault {
    const char* name;
    std::string knobs;
    enum Link { NoLink, Quiet, Connected } link = Connected;
    // The operation under test; `f` installs what goes wrong during it.
    std::function<void(RemoteFaults&)> act;
    uint64_t maxMs;          // upper bound of the operation in virtual time
    QString mustSee;         // in a console line or a box
    bool boxExpected = false;
    QString alsoSee = {};     // a second line that must be there (when set)
    QString mustNotSee = {};  // what the fault must not leave behind (when set)
};
void PrintTo(const RemoteFault& c, std::ostream* os) { *os << c.name; }

class RemoteFaults : public RemoteWindowTest, public testing::WithParamInterface<RemoteFault> {
public:
    using RemoteWindowTest::clickConnect;
    using RemoteWindowTest::f;
    using RemoteWindowTest::prompter;
    using RemoteWindowTest::loadTableBytes;
    void silenceAfter(size_t lines) { faults::silenceAfter(hooked, *sim, lines); }
    void unplugAfter(size_t lines) { faults::unplugAfter(hooked, *sim, lines); }
    // Makes the board answer "253?" with `text` once it has heard `lines`
    // more command lines.
    void readyReplyAfter(size_t lines, std::string text) {
        const size_t at = board().lines().size() + lines;
        hooked.atWait = [this, at, text] {
            if (board().lines().size() >= at) board().setReply(253, text);
        };
    }
    QString datFile(int words) {
        const QString path = folder.filePath(QStringLiteral("core.dat"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(words * 4, '\x5a'));
        return path;
    }
    // The console, the boxes, and the value cells that show an error.
    QStringList seen() {
        QStringList all = console() + prompter.messages();
        for (int32_t r = 1; r < window->grid().table().rowCount(); ++r)
            if (cell(2, r) == QStringLiteral("(Error!)")) all << QStringLiteral("cell %1: (Error!)").arg(r);
        return all;
    }

    vorn::faults::HookedHost hooked{clock};
};

void readAll(RemoteFaults& t) { t.f().BtnReadAllParams->click(); }

// A hand-made or cut-down table of `width` columns, sent and read: without a
// value column nothing goes out and the console says why.
RemoteFault narrowTableCase(const char* name, int width) {
    RemoteFault c{name, "", RemoteFault::Connected,
                  [width](RemoteFaults& t) {
                      t.loadTableBytes(narrowTable(width));
                      t.f().BtnSendAllParams->click();
                      t.f().BtnReadAllParams->click();
                  },
                  5'000, "### All Parameters sent to Vorn."};
    c.alsoSee = QStringLiteral("### All Parameters read from Vorn.");
    c.mustNotSee = QStringLiteral("(Error!)");
    if (width <= colValue) {
        c.mustSee = QStringLiteral("and no value column (column 3); nothing was sent.");
        c.alsoSee = QStringLiteral("and no value column (column 3); nothing was read.");
        c.mustNotSee = QStringLiteral("900=");  // no set line, so no reply to one
    }
    return c;
}

const RemoteFault cases[] = {
    {"SilentBoardAtConnect", "silent=1", RemoteFault::NoLink,
     [](RemoteFaults& t) { t.clickConnect(); }, 5'000,
     "No response from FTDI cable or Vorn USB extension!", true},
    {"BoardStopsDuringReadAll", "", RemoteFault::Connected,
     [](RemoteFaults& t) {
         t.silenceAfter(5);
         readAll(t);
     },
     200'000, "(Error!)"},
    {"BoardStopsDuringSendAll", "", RemoteFault::Connected,
     [](RemoteFaults& t) {
         t.silenceAfter(5);
         t.f().BtnSendAllParams->click();
     },
     200'000, "-9999"},
    {"BoardStopsDuringReadPanel", "", RemoteFault::Quiet,
     [](RemoteFaults& t) {
         t.silenceAfter(5);
         t.f().BtnReadPanel->click();
     },
     200'000, "##### Warning: ", false},
    {"BoardStopsDuringUpload", "", RemoteFault::Quiet,
     [](RemoteFaults& t) {
         t.prompter.answerFile(t.datFile(2000));
         t.silenceAfter(2);  // the ready query and the set line
         t.f().ButtonUpStream->click();
     },
     10'000, "Bytes sent."},
    {"NoisyGarbledLineDuringReadAll", "noise=0.3,garble=0.3,seed=7", RemoteFault::Quiet, readAll,
     200'000, "is not a valid integer value", true},
    // A pulled cable ends the transfer at the row it hit, at once: the rows
    // after it keep their values instead of each waiting out a time-out.
    {"CablePulledDuringReadAll", "", RemoteFault::Connected,
     [](RemoteFaults& t) {
         t.unplugAfter(5);
         readAll(t);
     },
     1'000, "##### Error: USB link lost", false, "##### Warning: Read All Params stopped at parameter ",
     "(Error!)"},
    {"CablePulledDuringSendAll", "", RemoteFault::Connected,
     [](RemoteFaults& t) {
         t.unplugAfter(5);
         t.f().BtnSendAllParams->click();
     },
     1'000, "##### Error: USB link lost", false, "##### Warning: Send All Params stopped at parameter ",
     "-9999"},
    {"CablePulledDuringReadPanel", "", RemoteFault::Quiet,
     [](RemoteFaults& t) {
         t.unplugAfter(5);
         t.f().BtnReadPanel->click();
     },
     2'000, "##### Error: USB link lost", false, "##### Warning: Read Panel stopped",
     "Panel Controls did not answer"},
    {"CablePulledDuringSendPanel", "", RemoteFault::Quiet,
     [](RemoteFaults& t) {
         t.unplugAfter(5);
         t.f().BtnSendPanel->click();
     },
     2'000, "##### Error: USB link lost", false, "##### Warning: Send Panel stopped",
     "### All Panel Controls sent to Vorn."},
    {"CablePulledDuringUpload", "", RemoteFault::Quiet,
     [](RemoteFaults& t) {
         t.prompter.answerFile(t.datFile(2000));
         t.unplugAfter(2);
         t.f().ButtonUpStream->click();
     },
     10'000, "##### Error: Upload stopped at word ", false, "##### Error: USB link lost", "Bytes sent."},
    // The board stays silent: every byte still goes out, but the console must
    // not read like a finished upload alone.
    {"SilentBoardDuringUpload", "silent=1", RemoteFault::Quiet,
     [](RemoteFaults& t) {
         t.prompter.answerFile(t.datFile(2000));
         t.f().ButtonUpStream->click();
     },
     30'000, "##### Warning: Vorn did not acknowledge the upload", false, "### 8000 Bytes sent."},
    // The ready check looks for the echoed number only: a ready reply whose
    // value is missing or no number still counts, and nothing converts it.
    {"ReadyReplyWithoutValueAtConnect", "reply.253=253=", RemoteFault::NoLink,
     [](RemoteFaults& t) { t.clickConnect(); }, 10'000, "### Connection to Vorn established.", false,
     "### All Parameters read from Vorn."},
    {"ReadyReplyWithTextForValueAtConnect", "reply.253=253=abc", RemoteFault::NoLink,
     [](RemoteFaults& t) { t.clickConnect(); }, 10'000, "### Connection to Vorn established.", false,
     "### All Parameters read from Vorn."},
    // A ready reply without the number: the board talks, and the box says
    // what it said instead of only "no response".
    {"ReadyReplyWithoutNumberAtConnect", "reply.253=ready", RemoteFault::NoLink,
     [](RemoteFaults& t) { t.clickConnect(); }, 5'000,
     "Vorn answered \"ready\" to the ready query 253?", true},
    {"ReadyReplyLosesItsNumberDuringTheReadout", "", RemoteFault::NoLink,
     [](RemoteFaults& t) {
         t.readyReplyAfter(1, "=1 ready");  // boardAlive's first query still passes
         t.clickConnect();
     },
     30'000, "### Vorn answered \"=1 ready\" to the ready query 253?", true,
     "### Warning: No response or process timed out", "### Connection to Vorn established."},
    {"FirmwareReplyWithoutNumberAtConnect", "reply.254=254=none", RemoteFault::NoLink,
     [](RemoteFaults& t) { t.clickConnect(); }, 10'000, "254=none"},
    {"ParameterReplyWithoutNumberInReadAll", "reply.901=901=lots", RemoteFault::Connected, readAll,
     200'000, "lots", true},
    {"AdapterHeldByAnotherProgram", "refuse_open=1", RemoteFault::NoLink,
     [](RemoteFaults& t) { t.clickConnect(); }, 1'000, "### ERROR: "},
    narrowTableCase("TableOf1Column", 1),
    narrowTableCase("TableOf2Columns", 2),
    narrowTableCase("TableOf3Columns", 3),
    narrowTableCase("TableOf4Columns", 4),
    narrowTableCase("TableOf5Columns", 5),
};

TEST_P(RemoteFaults, EndsInTimeSaysSoAndLeavesAWorkingWindow) {
    const RemoteFault& c = GetParam();
    start(c.knobs, /*defaultTable=*/true);
    setHost(&hooked);
    if (c.link == RemoteFault::Quiet) openLinkQuietly();
    if (c.link == RemoteFault::Connected) connectAndSettle();
    prompter.clearShown();

    const uint64_t before = clock.nowUs();
    c.act(*this);
    finishWork();
    const uint64_t tookMs = (clock.nowUs() - before) / 1000;
    hooked.atWait = nullptr;
    const QString all = seen().join('\n');
    EXPECT_LE(tookMs, c.maxMs) << all.toStdString();
    RecordProperty("virtual_ms", std::to_string(tookMs));
    if (getenv("FAULTS_VERBOSE")) std::cerr << c.name << ": " << tookMs << " ms\n" << all.toStdString() << "\n";
    EXPECT_TRUE(all.contains(c.mustSee)) << all.toStdString();
    if (!c.alsoSee.isEmpty()) {
        EXPECT_TRUE(all.contains(c.alsoSee)) << all.toStdString();
    }
    if (!c.mustNotSee.isEmpty()) {
        EXPECT_FALSE(all.contains(c.mustNotSee)) << all.toStdString();
    }
    EXPECT_EQ(prompter.messages().size() > 0, c.boxExpected) << all.toStdString();

    // Usable afterwards: Close answers, and Connect goes through its dialog
    // to a verdict of its own (a board back from reset connects again).
    if (!sim->adapter(0).gone() && board().heldInReset()) board().setHeldInReset(false);
    const int consoleBefore = int(console().size());
    f().CloseBtn->click();
    finishWork();
    EXPECT_FALSE(link.connected);
    EXPECT_GT(int(console().size()), consoleBefore);
    const int dialogs = prompter.count(ScriptedPrompter::Shown::Dialog);
    const uint64_t again = clock.nowUs();
    clickConnect();
    EXPECT_LE((clock.nowUs() - again) / 1000, 30'000u);
    EXPECT_TRUE(link.connected || prompter.count(ScriptedPrompter::Shown::Dialog) == dialogs + 1 ||
                !prompter.messages().isEmpty())
        << console().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bench, RemoteFaults, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::remote::test

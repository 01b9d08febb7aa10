// What Read All, Send All, Read Panel and Send Panel put on the wire: every
// byte in both directions and when it crossed, in virtual time, compared with
// traces recorded from the tester before its transfers learnt to keep the
// window answering and to stop. A window that answers may run its messages
// more often, but never change a line, a pause or a time-out.
//
// The recorded traces live in tests/remote/traces. To record them afresh (only
// when the wire is meant to change), run this test with VORN_RECORD_TRACES=1.

#include <QCheckBox>
#include <QTextStream>

#include "link/wire_trace.h"
#include "tests/remote/window_fixture.h"
#include "tests/support/build_paths.h"

namespace vorn::remote::test {
namespace {

const QString traceFolder = QString::fromStdString(vorn::buildpaths::sourcePath("tests/remote/traces"));

// Passes of a wait take no virtual time here: what is compared is the wire,
// and the window's thread taking reports between two exchanges is not a
// pause on it.
class WireTraceTest : public RemoteWindowTest {
  protected:
    void startQuiet(const std::string& knobs) {
        // Recorded with the board's bytes handed on at once: the adapter's
        // latency timer moves when a reply is seen, not what crosses the wire.
        start(knobs.empty() ? std::string("latency_ms=0") : "latency_ms=0," + knobs, true);
        setHost(&quiet);
        quiet.setWaitObserver(passHook());
        openLinkQuietly();
        // Values that differ from the table and from the panel's start, so
        // Read Panel sends some back, and one parameter that reports an error.
        for (auto [n, v] : {std::pair{400, 90}, {402, 7}, {902, 1}, {988, 3}, {990, 2},
                            {700, 10}, {940, 1}, {600, 3}, {65, 4}})
            board().setParam(n, v);
    }

    void TearDown() override {
        quiet.setWaitObserver({});
        RemoteWindowTest::TearDown();
    }

    // Runs `action` with the wire traced; answers the trace without its
    // header line (which names the process and the local time).
    QString traced(const std::function<void()>& action) {
        const QString path = folder.filePath(QStringLiteral("wire.trace"));
        EXPECT_EQ(openWireTrace(QFile::encodeName(path).toStdString()), "");
        action();
        finishWork();
        quiet.advanceUs(50'000);  // the last bytes reach the board and the trace
        closeWireTrace();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromLatin1(f.readAll());
        return text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    }

    void compareWith(const QString& name, const QString& trace) {
        const QString path = traceFolder + QLatin1Char('/') + name + QStringLiteral(".trace");
        if (qEnvironmentVariableIsSet("VORN_RECORD_TRACES")) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
            out.write(trace.toLatin1());
            return;
        }
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList want = QString::fromLatin1(in.readAll()).split(QLatin1Char('\n'));
        const QStringList got = trace.split(QLatin1Char('\n'));
        // The first differing line says more than two pages of trace.
        for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
            ASSERT_EQ(got[i], want[i]) << name.toStdString() << ", line " << i + 1;
        EXPECT_EQ(got.size(), want.size()) << name.toStdString();
    }

    VirtualTimeHost quiet{0, 0};
};

TEST_F(WireTraceTest, ReadAllParamsPutsTodaysBytesOnTheWire) {
    startQuiet("reply.905=905=-1");
    compareWith(QStringLiteral("read_all"), traced([&] { f().BtnReadAllParams->click(); }));
    EXPECT_EQ(cell(colValue, 7), QStringLiteral("(Error!)"));  // 905
}

TEST_F(WireTraceTest, SendAllParamsPutsTodaysBytesOnTheWire) {
    startQuiet({});
    compareWith(QStringLiteral("send_all"), traced([&] { f().BtnSendAllParams->click(); }));
}

TEST_F(WireTraceTest, SendAllParamsToEepromPutsTodaysBytesOnTheWire) {
    startQuiet({});
    f().CheckWriteEEPROM->setChecked(true);
    compareWith(QStringLiteral("send_all_eeprom"),
                traced([&] { f().BtnSendAllParams->click(); }));
}

TEST_F(WireTraceTest, ReadPanelPutsTodaysBytesOnTheWire) {
    startQuiet({});
    compareWith(QStringLiteral("read_panel"), traced([&] { f().BtnReadPanel->click(); }));
}

TEST_F(WireTraceTest, SendPanelPutsTodaysBytesOnTheWire) {
    startQuiet({});
    compareWith(QStringLiteral("send_panel"), traced([&] { f().BtnSendPanel->click(); }));
}

// Connect reads the table and then the panel; the panel's change actions echo
// what Read Panel found, and a panel already set by the table must not
// swallow those echoes: Connect's Read Panel puts the recorded bytes out.
TEST_F(WireTraceTest, ConnectsReadPanelStillEchoesWhatItFound) {
    start("latency_ms=0", true);
    for (auto [n, v] : {std::pair{400, 90}, {402, 7}, {700, 10}}) board().setParam(n, v);
    const QString trace = traced([&] { clickConnect(); });
    ASSERT_TRUE(link.connected);
    for (const char* echo : {"TX 400=90\\r", "TX 402=7\\r", "TX 700=10\\r"})
        EXPECT_TRUE(trace.contains(QString::fromLatin1(echo))) << echo;
}

}  // namespace
}  // namespace vorn::remote::test

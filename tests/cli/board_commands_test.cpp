// adapters, ready, send, query and set on the simulated board in the process:
// what they print on stdout, what they say on stderr, and their exit status
// for the board's and the cable's failures. Long waits run in virtual time.

#include <gtest/gtest.h>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

// Builds the argument list for a run on the simulated board; both inserts go at the front, so
// "--sim KNOBS" ends up before "--driver sim" and the command comes after them, e.g.
// sim({"adapters"}, "adapters=2") gives {"--sim", "adapters=2", "--driver", "sim", "adapters"};
// empty knobs add no "--sim" pair.
std::vector<std::string> sim(std::vector<std::string> args, const std::string& knobs = {}) {
    args.insert(args.begin(), {"--driver", "sim"});
    if (!knobs.empty()) args.insert(args.begin(), {"--sim", knobs});
    return args;
}

// Text output is one tab-separated line per adapter, with index, serial, description, latency
// timer and event character; two simulated adapters get serials VORN0001 and VORN0002.
TEST(VornctlAdapters, ListsAsTextAndJsonAndChoosesBySerialOrIndex) {
    const ProgramRun text = vornctl(sim({"adapters"}, "adapters=2"));
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out,
              "0\tVORN0001\tVorn USB Extension\tlatency 16 ms\tevent char off\n"
              "1\tVORN0002\tVorn USB Extension\tlatency 16 ms\tevent char off\n");
    // The same event character is expected as "0x0d" in the text and as 13 in the JSON further
    // down, while an unset one reads "off" in text and false in JSON.
    EXPECT_EQ(vornctl(sim({"adapters"}, "latency_ms=1,event_char=0x10d")).out,
              "0\tVORN0001\tVorn USB Extension\tlatency 1 ms\tevent char 0x0d\n");

    // The serial knob contains a double quote, which the JSON has to escape; the second adapter's
    // expected serial is that text with "2" appended.
    const ProgramRun json = vornctl(sim({"adapters", "--json"}, "adapters=2,serial=A\"B"));
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // One line of JSON; the order of an object's names carries no meaning.
    EXPECT_EQ(sameJson(json.out,
                       "{\"driver\":\"sim\",\"adapters\":[{\"index\":0,\"serial\":\"A\\\"B\","
                       "\"description\":\"Vorn USB Extension\",\"latency_ms\":16,"
                       "\"event_char\":false},{\"index\":1,\"serial\":\"A\\\"B2\","
                       "\"description\":\"Vorn USB Extension\",\"latency_ms\":16,"
                       "\"event_char\":false}]}\n"),
              "")
        << json.out;
    const ProgramRun cr = vornctl(sim({"adapters", "--json"}, "event_char=0x10d"));
    EXPECT_EQ(sameJson(cr.out,
                       "{\"driver\":\"sim\",\"adapters\":[{\"index\":0,\"serial\":\"VORN0001\","
                       "\"description\":\"Vorn USB Extension\",\"latency_ms\":16,"
                       "\"event_char\":13}]}\n"),
              "")
        << cr.out;

    // With no adapters the command still prints a valid JSON document with an empty array on
    // stdout, but exits 3 and explains on stderr.
    const ProgramRun none = vornctl(sim({"adapters", "--json"}, "adapters=0"));
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(sameJson(none.out, "{\"driver\":\"sim\",\"adapters\":[]}\n"), "") << none.out;
    EXPECT_NE(none.err.find("no adapter found"), std::string::npos) << none.err;

    // The first driver program's verb still lists.
    EXPECT_EQ(vornctl(sim({"list"})).out,
              "0\tVORN0001\tVorn USB Extension\tlatency 16 ms\tevent char off\n");

    // One way of choosing an adapter: choice holds an option and its value, put before the
    // command; an empty message means stderr is not checked.
    struct Case {
        std::vector<std::string> choice;
        int exitCode;
        std::string message;
    };
    // With two adapters only indexes 0 and 1 exist, so index 2 is out of range, and the message
    // also gives the count of attached adapters.
    for (const Case& c : std::vector<Case>{
             {{"--index", "1"}, 0, ""},
             {{"--device", "VORN0002"}, 0, ""},
             {{"--device", "VORN0009"}, 3, "no adapter with serial text \"VORN0009\""},
             {{"--index", "2"}, 3, "no adapter at index 2; 2 adapters are attached"},
         }) {
        // The choice must come before "ready" because it is a global option; sim then puts the
        // driver options in front of it.
        std::vector<std::string> args = c.choice;
        args.push_back("ready");
        const ProgramRun r = vornctl(sim(args, "adapters=2"));
        // c.choice[1] is the option's value, which tells the failing case apart in the report.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.choice[1] << r.err;
        if (!c.message.empty()) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// The simulator can refuse the open so the adapter looks held; that has to give exit 5 and the
// whole stderr line, not the "no adapter" status 3.
TEST(VornctlAdapters, AnAdapterHeldElsewhereIsADeviceError) {
    const ProgramRun r = vornctl(sim({"query", "253"}, "refuse_open=1"));
    EXPECT_EQ(r.exitCode, 5);
    // Present but held: not "not present".
    EXPECT_EQ(r.err,
              "vornctl: cannot open the adapter VORN0001: the adapter VORN0001 is in use by "
              "another program\n");
}

TEST(VornctlBoard, ReadyWaitsForTheBoardAndGivesUpAfter26Tries) {
    const ProgramRun ready = vornctl(sim({"ready"}));
    EXPECT_EQ(ready.exitCode, 0) << ready.err;
    // The reply's carriage return is printed as the two characters backslash and r, so stdout
    // shows exactly what the board sent.
    EXPECT_EQ(ready.out, "253=1 ready\\r\n");

    // The first answer comes to the 25th query, which is still inside the 26 tries; one answer
    // later (ready_after=25) runs past the limit.
    const ProgramRun late = vornctl(sim({"--virtual-time", "ready"}, "ready_after=24"));
    EXPECT_EQ(late.exitCode, 0) << late.err;

    // As in the windows, the 26th query only ends the wait: its answer comes
    // too late.
    const ProgramRun never = vornctl(sim({"--virtual-time", "ready"}, "ready_after=25"));
    // A board that never answered in time gives status 4 and nothing on stdout; all the detail
    // goes to stderr.
    EXPECT_EQ(never.exitCode, 4);
    EXPECT_TRUE(never.out.empty());
    EXPECT_NE(never.err.find("did not answer \"253?\" (26 tries)"), std::string::npos) << never.err;
}

TEST(VornctlBoard, SendPrintsTheLinesUpToTheHashLine) {
    const ProgramRun r = vornctl(sim({"send", "RLD"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto got = lines(r.out);
    // Asserting two or more lines first keeps got.back()[0] from reading an empty vector.
    ASSERT_GE(got.size(), 2u) << r.out;
    EXPECT_EQ(got.back()[0], '#') << r.out;
    // Unlike query and ready, send removes carriage returns rather than printing them escaped.
    for (const auto& l : got) EXPECT_EQ(l.find('\r'), std::string::npos) << l;

    // A one-line answer ends with --lines 1 instead of waiting for a "#".
    const ProgramRun one = vornctl(sim({"send", "254?", "--lines", "1"}));
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, "254=3.62 [Vorn5 organ firmware, Vorn5 Std]\n");
}

TEST(VornctlBoard, SendEndsWithATimeOutWhenTheHashLineNeverComes) {
    struct Case {
        const char* knobs;
        const char* why;
    };
    // Three ways the "#" line can fail to arrive: the board stops, goes on printing, or never
    // answers; each has to end at the 3000 ms limit with status 4.
    for (const Case& c : {Case{"no_hash=1", "stops printing"}, Case{"no_hash=2", "prints for ever"},
                          Case{"silent=1", "says nothing"}}) {
        const ProgramRun r =
            vornctl(sim({"--virtual-time", "send", "RLD", "--timeout", "3000"}, c.knobs));
        EXPECT_EQ(r.exitCode, 4) << c.why << r.err;
        EXPECT_NE(r.err.find("no line beginning with \"#\" came within 3000 ms"), std::string::npos)
            << c.why << r.err;
        // Whatever came before the time-out is printed, but no line may start with "#", since the
        // simulator never sent one.
        EXPECT_EQ(r.out.find("\n#"), std::string::npos) << c.why;
        // Only the silent board is allowed to leave stdout empty.
        if (std::string(c.knobs) != "silent=1") {
            EXPECT_FALSE(r.out.empty()) << c.why;
        }
    }
}

// Firmware that ends its answers with ">" has no "#" line: its answer ends
// at the prompt, and a time-out speaks of the prompt.
TEST(VornctlBoard, PromptFirmwareAnswersEndAtThePrompt) {
    const ProgramRun one = vornctl(sim({"--prompt-firmware", "send", "254?"}, "prompt=1"));
    EXPECT_EQ(one.exitCode, 0) << one.err;
    // With prompt firmware the reply comes without its "254=" echo and without an escaped carriage
    // return; compare the send and query output for the same question.
    EXPECT_EQ(one.out, "3.62 [Vorn5 organ firmware, Vorn5 Std]\n");

    const ProgramRun silent = vornctl(sim(
        {"--virtual-time", "--prompt-firmware", "send", "RLD", "--timeout", "3000"},
        "prompt=1,no_hash=1"));
    EXPECT_EQ(silent.exitCode, 4) << silent.err;
    EXPECT_NE(silent.err.find("no \">\" prompt came within 3000 ms"), std::string::npos)
        << silent.err;

    // Finalize names the command without "!", as prompt firmware receives it, and its time-out
    // talks about the prompt.
    const ProgramRun finalize = vornctl(sim(
        {"--virtual-time", "--prompt-firmware", "finalize", "--timeout", "5000"},
        "prompt=1,no_hash=1"));
    EXPECT_EQ(finalize.exitCode, 4) << finalize.err;
    EXPECT_NE(finalize.err.find("\"EPS=9\" did not end with its \">\" prompt within 5000 ms"),
              std::string::npos)
        << finalize.err;
    // Makes sure none of the "#" wording appears in a prompt-firmware time-out.
    EXPECT_EQ(finalize.err.find("beginning with"), std::string::npos) << finalize.err;
}

TEST(VornctlBoard, QueryAndSetPrintTheRepliesAndJudgeThem) {
    const ProgramRun q = vornctl(sim({"query", "254"}));
    EXPECT_EQ(q.exitCode, 0) << q.err;
    EXPECT_EQ(q.out, "254=3.62 [Vorn5 organ firmware, Vorn5 Std]\\r\n");

    // --value prints only the number from the reply; the core knob sets what the simulator answers
    // to 1240.
    const ProgramRun value = vornctl(sim({"query", "1240", "--value"}, "core=7"));
    EXPECT_EQ(value.out, "7\n");

    // A reply with no number in it is status 6, which is not the same as the board keeping silent.
    const ProgramRun noNumber = vornctl(sim({"query", "901", "--value"}, "reply.901=x"));
    EXPECT_EQ(noNumber.exitCode, 6);
    EXPECT_NE(noNumber.err.find("holds no number"), std::string::npos) << noNumber.err;

    const ProgramRun silent = vornctl(sim({"--virtual-time", "query", "3"}, "silent=1"));
    EXPECT_EQ(silent.exitCode, 4);
    // A silent board gives status 4, yet query still prints -9999 on stdout.
    EXPECT_EQ(silent.out, "-9999\n");

    // With --ack, set waits for the board's reply and prints it the way query does.
    const ProgramRun ack = vornctl(sim({"set", "65", "-2", "--ack", "--wen"}));
    EXPECT_EQ(ack.exitCode, 0) << ack.err;
    EXPECT_EQ(ack.out, "65=-2\\r\n");
    EXPECT_EQ(vornctl(sim({"set", "65", "2"})).exitCode, 0);
    // If the board is silent, an --ack that never comes is a time-out with status 4.
    EXPECT_EQ(vornctl(sim({"--virtual-time", "set", "65", "2", "--ack"}, "silent=1")).exitCode, 4);
}

TEST(VornctlBoard, AnAdapterPulledOutIsADeviceErrorNotATimeOut) {
    // Every command that talks to the board, table read and finalize included, has to report a
    // lost adapter the same way.
    for (std::vector<std::string> args : {std::vector<std::string>{"query", "254"},
                                          {"send", "RLD"},
                                          {"ready"},
                                          {"set", "65", "2", "--ack"},
                                          {"table", "read", "-"},
                                          {"info"},
                                          {"finalize"}}) {
        // --virtual-time goes first, so args[1] is the command name used in the failure labels.
        args.insert(args.begin(), "--virtual-time");
        // The simulated adapter disappears partway through the run, so the command fails on the
        // board link instead of waiting out its time-outs.
        const ProgramRun r = vornctl(sim(args, "unplug_after=4"));
        EXPECT_EQ(r.exitCode, 5) << args[1] << r.err;
        EXPECT_NE(r.err.find("went away"), std::string::npos) << args[1] << r.err;
        // "-9999" stands for a silent board; a gone adapter is only the error.
        EXPECT_EQ(r.out.find("-9999"), std::string::npos) << args[1] << r.out;
    }
}

}  // namespace
}  // namespace vorn::clitest

// upload: a DAT file streamed to the simulated board, judged by the board's
// confirmation; the files it refuses before sending; its progress on a
// terminal and in a log.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

std::string words(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) bytes.push_back(char((i * 4 + k) & 0xff));
    return bytes;
}

TEST(VornctlUpload, TheBoardConfirmsTheWordsItTook) {
    TempFolder dir;
    // 10 bytes: two words; the last two bytes are not a word and are not sent.
    writeFile(dir / "core.dat", std::string("\x04\x03\x02\x01\x08\x07\x06\x05\xff\xff", 10));
    const std::string trace = (dir / "trace.txt").string();
    const ProgramRun r = vornctl({"--driver", "sim", "--trace", trace, "upload",
                                  (dir / "core.dat").string(), "--core", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "8903=OK 2\\r\n");
    EXPECT_NE(r.err.find("2 words (8 bytes) sent to parameter 8903"), std::string::npos) << r.err;
    const std::string wire = readFile(trace);
    EXPECT_NE(wire.find("TX 8903=2!\\r\n"), std::string::npos) << wire;
    // Least significant byte first. The 1 ms pause before each word may
    // stretch past the trace's 10 ms gap on a busy machine and split the
    // entry, so the words are read back as every TX entry after the header.
    std::string words;
    const size_t header = wire.find("TX 8903=2!\\r\n");
    for (size_t at = wire.find(" TX ", header + 1); header != std::string::npos && at != std::string::npos;
         at = wire.find(" TX ", at + 1))
        words += wire.substr(at + 4, wire.find('\n', at) - at - 4);
    EXPECT_EQ(words, "\\x04\\x03\\x02\\x01\\x08\\x07\\x06\\x05") << wire;
}

TEST(VornctlUpload, FilesThatCannotBeSentAreRefusedBeforeAnyByte) {
    TempFolder dir;
    writeFile(dir / "three.dat", "abc");
    writeFile(dir / "huge.dat", std::string(16385 * 4, '\0'));
    const std::string trace = (dir / "trace.txt").string();
    struct Case {
        std::string file, message;
    };
    for (const Case& c : {Case{"three.dat", "holds no whole 32-bit word"},
                          Case{"huge.dat", "holds 16385 words; a scan core holds at most 16384"},
                          Case{"none.dat", "Cannot open file"}}) {
        const ProgramRun r =
            vornctl({"--driver", "sim", "--trace", trace, "upload", (dir / c.file).string()});
        EXPECT_EQ(r.exitCode, 7) << c.file;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << r.err;
    }
    EXPECT_FALSE(traceSentAnything(trace)) << readFile(trace);
}

TEST(VornctlUpload, AnUploadToABoardGoneOrNotReadyFails) {
    TempFolder dir;
    writeFile(dir / "core.dat", words(40));
    const std::string core = (dir / "core.dat").string();
    // The adapter pulled out in the middle of the stream.
    const ProgramRun quiet =
        vornctl({"--driver", "sim", "--sim", "unplug_after=100", "upload", core});
    EXPECT_EQ(quiet.exitCode, 5) << quiet.err;
    EXPECT_NE(quiet.err.find("refused the data"), std::string::npos) << quiet.err;

    const ProgramRun notReady =
        vornctl({"--driver", "sim", "--virtual-time", "--sim", "silent=1", "upload", core});
    EXPECT_EQ(notReady.exitCode, 4);
    EXPECT_NE(notReady.err.find("\"253?\""), std::string::npos) << notReady.err;
}

// A board of the test's own on a pseudo-terminal that takes the upload and
// then says something other than its confirmation: the error quotes it.
TEST(VornctlUpload, ALineThatIsNoConfirmationIsQuoted) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const std::string path = ttyname(slave);
    TempFolder dir;
    writeFile(dir / "core.dat", words(3));

    std::atomic<bool> done{false};
    std::thread board([&] {
        std::string heard;
        size_t dataLeft = 0;
        bool answered = false;
        while (!done) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char c = 0;
            if (read(master, &c, 1) != 1) break;
            if (dataLeft > 0) {
                if (--dataLeft == 0 && !answered) {
                    answered = true;
                    const char line[] = "BUSY 3\r";
                    (void)!write(master, line, sizeof line - 1);
                }
                continue;
            }
            heard.push_back(c);
            if (c != '\r') continue;
            std::string reply;
            if (heard == "253?\r") reply = "253=1 ready\r";
            if (heard == "8900=3!\r") {
                reply = "8900=3\r";
                dataLeft = 12;
            }
            if (!reply.empty()) (void)!write(master, reply.data(), reply.size());
            heard.clear();
        }
    });
    const ProgramRun r = vornctl({"--driver", "tty", "--tty-device", path + "=FAKEBOARD", "upload",
                                  (dir / "core.dat").string()});
    done = true;
    board.join();
    close(slave);
    close(master);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("the board answered \"BUSY 3\" but did not confirm the upload within "
                         "1000 ms"),
              std::string::npos)
        << r.err;
}

// Ctrl-C in the middle of an upload: the board takes every byte as core
// until its upload time-out, so the next command waits that out before its
// first byte, and says so.
TEST(VornctlUpload, TheNextCommandAfterAnInterruptedUploadWaitsForTheBoardToDropIt) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "run");
    const char* oldRun = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRun = oldRun ? oldRun : "";
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    writeFile(dir / "core.dat", words(2000));
    const std::string first = (dir / "first.txt").string();
    RunOptions o;
    o.actWhen = [&] { return readFile(first).find("TX 8900=2000!") != std::string::npos; };
    o.act = [](pid_t pid) { kill(pid, SIGINT); };
    const ProgramRun upload =
        vornctl({"--driver", "sim", "--trace", first, "upload", (dir / "core.dat").string()}, o);
    EXPECT_EQ(upload.exitCode, 130) << upload.err;
    EXPECT_NE(upload.err.find("until it drops it, 1.2 s from now: the next vornctl command on this "
                              "adapter waits that long"),
              std::string::npos)
        << upload.err;

    const std::string second = (dir / "second.txt").string();
    const ProgramRun query =
        vornctl({"--driver", "sim", "--virtual-time", "--trace", second, "query", "1001"});
    if (oldRun)
        setenv("XDG_RUNTIME_DIR", keptRun.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_NE(query.err.find("still takes every byte as part of the upload stopped by Ctrl-C; "
                             "waiting "),
              std::string::npos)
        << query.err;
    // Its first byte went out only after the wait (the trace counts from its start).
    const std::string wire = readFile(second);
    const size_t tx = wire.find(" TX ", wire.find('\n'));  // past the header
    ASSERT_NE(tx, std::string::npos) << wire;
    const size_t lineStart = wire.rfind('\n', tx) + 1;
    EXPECT_GE(std::stod(wire.substr(lineStart, tx - lineStart)), 0.5) << wire;
}

TEST(VornctlUpload, ProgressIsABarOnATerminalAndLinesOtherwise) {
    TempFolder dir;
    writeFile(dir / "core.dat", words(200));
    const ProgramRun plain = vornctl({"--driver", "sim", "upload", (dir / "core.dat").string()});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.err.find("uploading: 10% (20/200)\n"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("uploading: 100% (200/200)\n"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos);

    RunOptions tty;
    tty.stderrOnTerminal = true;
    const ProgramRun bar = vornctl({"--driver", "sim", "upload", (dir / "core.dat").string()}, tty);
    EXPECT_EQ(bar.exitCode, 0) << bar.err;
    EXPECT_NE(bar.err.find("\ruploading ["), std::string::npos) << bar.err;
    EXPECT_NE(bar.err.find("#] 100% 200/200"), std::string::npos) << bar.err;
    EXPECT_EQ(bar.err.find("uploading: "), std::string::npos) << bar.err;
}

}  // namespace
}  // namespace vorn::clitest

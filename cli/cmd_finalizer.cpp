// info, fpga-update, test-port, finalize: the finalizer's board jobs
// (FinalizerJobs, the same code the window runs) with a terminal for a face;
// what is left here is turning how they ended into exit codes and records.
#include <algorithm>
#include <cstdio>

#include "cli/board_info.h"
#include "cli/commands.h"
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/latin1_text.h"
#include "link/vorn_com.h"
#include "finalize/readout_rules.h"

namespace vorn::cli {

namespace {

// The finalizer's console reader gives up after ten minutes in all.
constexpr const char* printedLinesTimeout = "600000";

std::string text(const QString& s) { return s.toLatin1().toStdString(); }

// Opens the adapter and puts the jobs' face on it, its --timeout checked
// first: a usage error leaves the board (and the record) alone.
CliJobFace& faceFor(Session& s, const ParsedArgs& a, std::optional<CliJobFace>& face) {
    timeoutOption(a);
    s.openAdapter();
    face.emplace(s, OperatorPrompts(a.has("--yes")), a.has("--console"));
    applyTimeout(*face, a);
    return *face;
}

// Runs `job`, a job whose commands print lines up to "#", as the step `name`
// between a readout before and after it; both go into the record.
template <class Job>
std::pair<BoardInfo, BoardInfo> betweenReadouts(Session& s, CliJobFace& face,
                                                const std::string& name, Job job) {
    const BoardInfo before = readBoardInfo(s, face, "before");
    s.record().setVersionsBefore(before.fields());
    s.step(name, [&] {
        const finalize::JobOutcome o = job(face.jobs());
        face.checkCommands(o, name);
        if (face.linkWasLost() || Session::cancelled()) face.checkWaits(o, name);
        s.note(std::to_string(o.boardLinesShown) + " lines");
    });
    const BoardInfo after = readBoardInfo(s, face, "after");
    s.record().setVersionsAfter(after.fields());
    return {before, after};
}

}  // namespace

uint32_t timeoutOption(const ParsedArgs& a) {
    const int32_t ms = parseNumber(a.value("--timeout", printedLinesTimeout), "--timeout");
    if (ms <= 0) throw CliError(ExitUsage, "--timeout needs a number of milliseconds above 0");
    return uint32_t(ms);
}

void applyTimeout(CliJobFace& face, const ParsedArgs& a) {
    const uint32_t ms = timeoutOption(a);
    auto& j = face.jobs();
    j.consoleTotalMs = ms;
    j.consoleSilenceMs = std::min(j.consoleSilenceMs, ms);
}

BoardInfo readBoardInfo(Session& s, CliJobFace& face, const std::string& when, bool reload) {
    return s.step(when.empty() ? std::string("readout") : "readout " + when, [&] {
        finalize::FinalizerJobs& j = face.jobs();
        // The window's readout goes on after a ready wait that gave up; a
        // script wants to hear about it first, so the wait is checked before
        // the versions are read.
        finalize::JobOutcome first;
        if (reload) {
            first = j.sendCommandLogged(QStringLiteral("RLD"));
        } else {
            first = j.waitBoardReady();
            face.checkWaits(first, "ready wait");
        }
        finalize::JobOutcome versions;
        try {
            versions = j.readVersions();
        } catch (const ConvertError& e) {
            throw CliError(ExitBoard, std::string("the firmware reply holds no version (") +
                                          e.what() + ")");
        }
        if (reload) face.checkCommands(first, "readout");
        face.checkWaits(versions, "readout");
        finalize::JobOutcome core;
        try {
            core = j.readScanCore();
        } catch (const ConvertError& e) {
            throw CliError(ExitBoard,
                           std::string("the scan-core reply holds no number (") + e.what() + ")");
        }
        face.checkWaits(core, "readout");
        BoardInfo info;
        info.firmware = text(j.firmwareShown);
        info.firmwareText = text(j.firmwareText);
        info.fpga = text(j.fpgaShown);
        info.fpgaBlank = j.fpgaNeedsUpdate();
        info.scanCore = info.fpgaBlank ? -1 : j.scanCoreShown;
        s.note(info.summary());
        return info;
    });
}

std::string BoardInfo::scanCoreName() const {
    return scanCore >= 0 && scanCore < int(finalize::scanCoreNames.size())
               ? finalize::scanCoreNames[size_t(scanCore)]
               : "";
}

std::string BoardInfo::summary() const {
    return "firmware " + firmware + " \"" + firmwareText + "\", FPGA " + fpga +
           (scanCore >= 0 ? ", scan core " + std::to_string(scanCore) : "");
}

RunRecord::Fields BoardInfo::fields() const {
    RunRecord::Fields f = {{"firmware", firmware}, {"firmwareText", firmwareText}, {"fpga", fpga}};
    if (scanCore >= 0) {
        f.push_back({"scanCore", std::to_string(scanCore)});
        f.push_back({"scanCoreName", scanCoreName()});
    }
    return f;
}

int runInfo(Session& s, const ParsedArgs& a) {
    std::optional<CliJobFace> holder;
    CliJobFace& face = faceFor(s, a, holder);
    const BoardInfo info = readBoardInfo(s, face, "", a.has("--reload"));
    s.record().setVersionsBefore(info.fields());
    if (a.has("--json")) {
        QJsonObject out;
        for (const auto& [name, value] : info.fields())
            out[QString::fromLatin1(name)] = QString::fromLatin1(value.data(), qsizetype(value.size()));
        if (info.scanCore >= 0) out[QStringLiteral("scanCore")] = info.scanCore;
        out[QStringLiteral("fpgaConfigured")] = !info.fpgaBlank;
        printLine(QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString());
    } else {
        for (const auto& [name, value] : info.fields())
            printLine(name + "\t" + latin1ToUtf8(value));
    }
    return ExitOk;
}

int runFpgaUpdate(Session& s, const ParsedArgs& a) {
    std::optional<CliJobFace> holder;
    CliJobFace& face = faceFor(s, a, holder);
    const auto [before, after] =
        betweenReadouts(s, face, "FPGA update", [](finalize::FinalizerJobs& j) { return j.updateFpga(); });
    std::fprintf(stderr, "vornctl: FPGA %s -> %s\n", before.fpga.c_str(), after.fpga.c_str());
    if (after.fpgaBlank) {
        // The readout after it worked; the update did not configure the FPGA.
        s.record().blameStep("FPGA update");
        throw CliError(ExitBoard, "the FPGA still holds no configuration (" + after.fpga + ")",
                       FlashErr);
    }
    return ExitOk;
}

int runTestPort(Session& s, const ParsedArgs& a) {
    const int32_t port = parseNumber(a.positional[0], "test port");
    if (port < 0 || port > 7)
        throw CliError(ExitUsage, "the test port is 0 to 7, not " + a.positional[0]);
    std::optional<CliJobFace> holder;
    CliJobFace& face = faceFor(s, a, holder);
    s.step("test port " + std::to_string(port), [&] {
        face.jobs().selectTestPort(port);
        if (s.link().gone()) throw CliError(ExitDevice, "the adapter went away");
    });
    return ExitOk;
}

int runFinalize(Session& s, const ParsedArgs& a) {
    std::optional<CliJobFace> holder;
    CliJobFace& face = faceFor(s, a, holder);
    // Factory defaults, then the reverb DSP's program, as the window's
    // Finalize does it (with its own readout first).
    betweenReadouts(s, face, "finalize", [](finalize::FinalizerJobs& j) { return j.finalizeBoard(); });
    return ExitOk;
}

}  // namespace vorn::cli

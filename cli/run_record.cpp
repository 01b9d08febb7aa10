#include "run_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "exit_codes.h"
#include "json_text.h"
#include "link/vorn_com.h"
#include "sha256.h"

namespace vorn::cli {

namespace {

std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, int(ms));
    return out;
}

std::string fields(const RunRecord::Fields& f) {
    std::string s = "{";
    for (size_t i = 0; i < f.size(); ++i)
        s += (i ? "," : "") + jsonLatin1(f[i].first) + ":" + jsonLatin1(f[i].second);
    return s + "}";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

}  // namespace

void RunRecord::setCommand(const std::vector<std::string>& words) {
    m_started = utcNow();
    m_command = words;
}

void RunRecord::setAdapter(int index, const std::string& serial, const std::string& description) {
    m_haveAdapter = true;
    m_adapterIndex = index;
    m_serial = serial;
    m_description = description;
}

bool RunRecord::addFile(const std::string& role, const std::string& path) {
    File f{role, path, {}, 0, false};
    f.readable = sha256File(path, f.sha256, f.bytes);
    m_files.push_back(f);
    return f.readable;
}

void RunRecord::addStep(const std::string& name, const std::string& result, double ms,
                        const std::string& detail) {
    m_steps.push_back({name, result, detail, ms});
}

void RunRecord::finish(int exitCode, const std::string& message) {
    m_exitCode = exitCode;
    m_message = message;
}

std::string RunRecord::json() const {
    std::string s = "{\"program\":\"vornctl\",\"programVersion\":" + jsonLatin1(VORN_VERSION);
    s += ",\"started\":" + jsonLatin1(m_started.empty() ? utcNow() : m_started);
    s += ",\"command\":[";
    for (size_t i = 0; i < m_command.size(); ++i) s += (i ? "," : "") + jsonPath(m_command[i]);
    s += "],\"driver\":" + jsonLatin1(m_driver);
    s += ",\"adapter\":";
    if (m_haveAdapter)
        s += "{\"index\":" + std::to_string(m_adapterIndex) +
             ",\"serial\":" + jsonLatin1(m_serial) +
             ",\"description\":" + jsonLatin1(m_description) + "}";
    else
        s += "null";
    if (!m_before.empty()) s += ",\"versionsBefore\":" + fields(m_before);
    if (!m_after.empty()) s += ",\"versionsAfter\":" + fields(m_after);
    s += ",\"files\":[";
    for (size_t i = 0; i < m_files.size(); ++i) {
        const File& f = m_files[i];
        s += std::string(i ? "," : "") + "{\"role\":" + jsonLatin1(f.role) +
             ",\"path\":" + jsonPath(f.path);
        if (f.readable)
            s += ",\"bytes\":" + std::to_string(f.bytes) + ",\"sha256\":\"" + f.sha256 + "\"";
        else
            s += ",\"sha256\":null";
        s += "}";
    }
    s += "],\"steps\":[";
    for (size_t i = 0; i < m_steps.size(); ++i) {
        const Step& st = m_steps[i];
        s += std::string(i ? "," : "") + "{\"step\":" + jsonLatin1(st.name) +
             ",\"result\":" + jsonLatin1(st.result) + ",\"ms\":" + number(st.ms);
        if (!st.detail.empty()) s += ",\"detail\":" + jsonLatin1(st.detail);
        s += "}";
    }
    s += "],\"errorCount\":" + std::to_string(errorCount);
    const char* last =
        lastError < errorNames.size() && errorNames[lastError] ? errorNames[lastError] : "";
    s += ",\"lastError\":" + jsonLatin1(last);
    s += ",\"exitCode\":" + std::to_string(m_exitCode);
    s += ",\"result\":" + jsonLatin1(exitName(m_exitCode));
    if (!m_message.empty()) s += ",\"message\":" + jsonLatin1(m_message);
    return s + "}";
}

int openRecordLog(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) error = "cannot write the record " + path + ": " + std::strerror(errno);
    return fd;
}

bool appendRecordLine(int fd, const std::string& path, const std::string& json,
                      std::string& error) {
    const std::string line = json + "\n";
    const ssize_t n = ::write(fd, line.data(), line.size());
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (n != ssize_t(line.size())) {
        error = "cannot write the record " + path + ": " +
                (n < 0 ? std::strerror(err) : "the disk took only part of it");
        return false;
    }
    if (!closed) {
        error = "cannot write the record " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vorn::cli

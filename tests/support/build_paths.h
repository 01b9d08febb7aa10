#pragma once
// Where a test finds the programs, libraries and files of its build. Every
// program of the build lands in one bin/ folder beside the test binaries, the
// libraries in lib/ next to it, and the source tree is reached by a path
// relative to bin/ (VORN_SOURCE_FROM_BIN, the same in every clone). Nothing
// absolute is compiled in, so one compiler cache serves every clone of the
// project: CI's fresh clones build from what earlier clones compiled.

#include <cerrno>
#include <filesystem>
#include <string>

namespace vorn::buildpaths {

// The folder of the running test binary. Started through the dynamic loader
// (as the virtual machine's guest does), /proc/self/exe is the loader; the
// program's own path is then its argv[0].
inline std::filesystem::path testBinDir() {
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        fs::path exe = fs::canonical("/proc/self/exe");
        if (exe.filename().string().rfind("ld-linux", 0) == 0)
            exe = fs::absolute(program_invocation_name);
        return exe.parent_path();
    }();
    return dir;
}

inline std::string builtProgram(const char* name) { return (testBinDir() / name).string(); }

inline std::string builtLibrary(const char* name) {
    return (testBinDir().parent_path() / "lib" / name).string();
}

inline std::string sourcePath(const char* relative) {
    return (testBinDir() / VORN_SOURCE_FROM_BIN / relative).lexically_normal().string();
}

}  // namespace vorn::buildpaths

#pragma once
// A program's command line as the tests write it (a list of words), parsed by
// a take-options function that leaves in argv what is not its own.

#include <string>
#include <vector>

namespace vorn::testing {

template <class Options>
struct ParsedArgs {
    std::string error;
    Options options;
    std::vector<std::string> rest;  // what was left in argv, after the program's name
};

template <class Options, class Take>
ParsedArgs<Options> parseArgs(const char* program, std::vector<std::string> args, Take take) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(args.size());
    ParsedArgs<Options> p;
    p.error = take(argc, argv.data(), p.options);
    for (int i = 1; i < argc; ++i) p.rest.emplace_back(argv[size_t(i)]);
    return p;
}

}  // namespace vorn::testing

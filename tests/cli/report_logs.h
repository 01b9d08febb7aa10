#pragma once
// Two benches' logs made by hand for the report's tests, with what they must
// sum up to worked out by hand (see report_test.cpp): two days, three steps,
// failures of three causes, a line of garbage, a record of a newer format with
// fields this reader does not know, and a last line cut short by a crash.

#include <string>

namespace vorn::clitest {

inline const std::string benchOneLog =
    R"({"record":"vorn board job","format":1,"job":"production run","started":"2026-03-02T08:00:00.000+01:00","verdict":"passed","adapter":{"index":0,"serial":"S1","description":"Vorn"},"versionsAfter":{"firmware":"3.60","firmwareText":"Std","fpga":"AAAA0001"},"steps":[{"step":"ISP probe","result":"ok","ms":1000},{"step":"readout","result":"ok","ms":3000}]})"
    "\n"
    R"({"record":"vorn board job","format":1,"job":"production run","started":"2026-03-02T09:00:00.000+01:00","verdict":"failed","failedStep":"ISP probe","cause":"not programmed","adapter":{"serial":"S2"},"steps":[{"step":"ISP probe","result":"not programmed","ms":2000}]})"
    "\n"
    R"({"record":"vorn board job","format":1,"job":"finalize","started":"2026-03-02T10:00:00.000+01:00","verdict":"link lost","failedStep":"factory defaults","cause":"link lost","adapter":{"serial":"S1"},"steps":[{"step":"readout","result":"ok","ms":5000},{"step":"factory defaults","result":"link lost","ms":400}]})"
    "\n"
    "garbage that is no JSON\n"
    "\n"
    R"({"record":"vorn board job","format":1,"job":"production run","started":"2026-03-03T08:00:00.000+01:00","verdict":"passed","adapter":{"serial":"S1"},"versionsAfter":{"firmware":"3.62","firmwareText":"Pro","fpga":"AAAA0002"},"steps":[{"step":"ISP probe","result":"ok","ms":3000},{"step":"readout","result":"ok","ms":4000}]})"
    "\n";

inline const std::string benchTwoLog =
    R"({"record":"vorn board job","format":3,"newField":{"a":[1,2,{"b":null}]},"job":"production run","started":"2026-03-03T11:00:00.000+01:00","verdict":"failed","failedStep":"ISP probe","cause":"not programmed","adapter":{"serial":"S3"},"steps":[{"step":"ISP probe","result":"not programmed","ms":1500,"extra":true}]})"
    "\n"
    R"({"record":"vorn board job","format":1,"job":"readout","started":"2026-03-03T12:00:00.000+01:00","verdict":"cancelled","adapter":{"serial":"S2"},"versionsAfter":{"firmware":"3.55","firmwareText":"Old","fpga":"00000000"},"steps":[{"step":"readout","result":"cancelled","ms":700}]})"
    "\n"
    R"({"record":"vorn board job","format":1,"job":"finalize","started":"2026-03-03T13:00:00.000+01:00","verdict":"failed","failedStep":"factory defaults","cause":"time-out","adapter":null,"steps":[{"step":"readout","result":"ok","ms":2000},{"step":"factory defaults","result":"time-out","ms":60000}]})"
    "\n"
    R"({"record":"vorn board job","format":1,"job":"fin)";

}  // namespace vorn::clitest

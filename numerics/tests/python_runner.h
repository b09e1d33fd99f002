// Runs a reference script under Debian's system python3 (never the python3
// on PATH) with an input file, and reads back the text it writes.
#pragma once
#include <string>

namespace pyrun {

enum Status { kOk, kUnavailable, kFailed };

// Runs /usr/bin/python3 <script> <mode> <input file> <output file>. A script
// that exits with status 3 says a Python package is missing (kUnavailable).
Status run(const std::string& script, const std::string& mode, const std::string& input,
           std::string* output, std::string* why);

// The path of a script in numerics/tests/.
std::string test_script(const char* name);

}  // namespace pyrun

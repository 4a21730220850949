// Runs a real command-line tool from a test (exiftool, mount), its output discarded.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

// The tool's exit status; -1 when it could not be started or did not exit normally.
int runTool(const std::vector<std::string>& argv);
// The tool's standard output when it exits with status 0; absent otherwise. Its standard error
// is discarded.
std::optional<std::string> toolOutput(const std::vector<std::string>& argv);
// The program is on PATH.
bool haveTool(const std::string& program);

}  // namespace tavrin::testing

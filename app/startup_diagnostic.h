// The startup diagnostic file that support staff ask for when the interface does not start:
// $XDG_DATA_HOME/studio.tavrin/startup-diagnostic.txt, replaced on every failure. Thread-safe.
#pragma once

#include <ctime>
#include <string>

namespace tavrin {

// The folder's path; the file need not exist.
std::string startupDiagnosticPath();

// "Version: …", "System: …", "Time: YYYY-MM-DD HH:MM:SS +0000" (UTC), the detail, each line
// ended by a line feed.
std::string startupDiagnosticText(const std::string& version, const std::string& system, std::time_t now,
                                  const std::string& detail);

// Creates the folder and writes the file atomically. Best effort: failures are ignored, since
// the failure panel shows either way.
void writeStartupDiagnostic(const std::string& detail);

}  // namespace tavrin

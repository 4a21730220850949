// What the application says about itself and the machine in "app-info", the diagnostics and
// the diagnostic report. Thread-safe.
#pragma once

#include <string>

namespace tavrin {

// The short version text of this build ("0.1.0").
std::string applicationVersion();

// The operating system's human-readable version: the distribution's PRETTY_NAME from
// os-release and the kernel release ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64").
std::string systemVersion();

}  // namespace tavrin

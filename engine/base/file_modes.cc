#include "engine/base/file_modes.h"

#include <fstream>
#include <string>

namespace tavrin {

mode_t processUmask() {
  // Linux reports it in /proc/self/status; reading it with umask(2) would set it meanwhile
  // for every thread.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (...) {
      break;
    }
  }
  return 022;
}

mode_t sharedFileMode() { return 0666 & ~processUmask(); }

}  // namespace tavrin

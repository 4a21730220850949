// The app's command line. Users start it without options; the rest serve WebDriver and tests.
//
//   tavrin --version   prints "Tavrin VERSION" and exits
//   tavrin [--automation] [--ui DIR] [--startup-deadline SECONDS] [--card-mount PATH]...
//          [--test-status FILE]
//
// --automation       allow WebKitWebDriver to drive the window (and run without claiming the
//                    single instance, so a test never reaches a running copy)
// --ui DIR           test only: the interface folder, instead of the one beside the program
// --startup-deadline test only: seconds the page has to become ready (default 20)
// --card-mount PATH  test only: the volume mounted at PATH counts as a camera card (removable,
//                    not a disk image)
// --test-status FILE test only: append a line per startup panel state and per alert shown
// Thread-safe (pure).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct AppOptions {
  bool version = false;
  bool automation = false;
  std::optional<std::string> uiFolder;
  std::chrono::milliseconds startupDeadline{20000};
  std::vector<std::string> cardMounts;
  std::optional<std::string> statusFile;
};

// Nothing for an unknown option or a missing or malformed value.
std::optional<AppOptions> parseAppOptions(int argc, const char* const* argv);

inline constexpr const char* kAppUsage =
    "usage: tavrin --version | tavrin [--automation] [--ui DIR] [--startup-deadline SECONDS] [--card-mount PATH]... "
    "[--test-status FILE]\n";

}  // namespace tavrin

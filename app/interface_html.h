// The interface document: the folder's index.html with app.css and app.js inlined, so the page
// loads as one HTML text whose base is the folder. Thread-safe (reads files only).
#pragma once

#include <string>

#include "engine/base/error.h"

namespace tavrin {

inline constexpr const char* kStartupDomain = "TavrinStartup";

// The combined document. Throws Error: the first file that cannot be read (domain "POSIX"), or
// domain "TavrinStartup" code 1 "界面资源不完整，请重新安装。" when index.html lacks the exact link
// or script element, or the style sheet or the script is empty.
std::string interfaceHTML(const std::string& folder);

// Domain, code and message in one line, as the startup diagnostic records an error.
std::string describeError(const Error& error);

}  // namespace tavrin

// Which navigations the web view may make: inside the interface folder, the folder itself,
// and about:blank. Everything else is cancelled and opened nowhere. Thread-safe.
#pragma once

#include <string>

namespace tavrin {

// `folder` is the interface folder as an absolute path with its symbolic links resolved. A
// file URL is decoded, its symbolic links resolved (as far as the path exists) and "." and
// ".." folded before the comparison; a path with an escaped "/" is refused.
bool navigationAllowed(const std::string& uri, const std::string& folder);

}  // namespace tavrin

// Which files are photos: the fixed set of RAW extensions and the two JPG extensions, compared
// against the lower-cased extension of a name. Shared by the folder scan and the folder
// comparison. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavrin {

// The 26 lower-case RAW extensions (`raw`), built once.
const std::unordered_set<std::string>& rawExtensions();

// `extension` is already lower-cased.
bool isRawExtension(std::string_view extension);
bool isJpgExtension(std::string_view extension);

// "RAW" or "JPG" for a file name (or path) whose extension qualifies; absent otherwise.
std::optional<std::string> photoKind(std::string_view name);

}  // namespace tavrin

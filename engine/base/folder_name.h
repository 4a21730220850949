// The rule for a folder name the user types (a card folder of an import, an export folder):
// trimmed of white space and line breaks at both ends, 1 to 100 characters, not "." or "..",
// not ending in ".", and free of / \ : * ? " < > | and of control and format characters.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The trimmed name when it is valid; absent otherwise.
std::optional<std::string> validFolderName(std::string_view typed);

// The text without Unicode white space and line breaks at either end.
std::string trimmingWhitespace(std::string_view text);

}  // namespace tavrin

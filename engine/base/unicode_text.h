// Unicode text rules shared by the engine: texts are equal when canonically equivalent, and
// limits count user-perceived characters (extended grapheme clusters). Ill-formed UTF-8 bytes
// are kept as they are by every function here, so two different byte strings never become one
// by replacement. Thread-safe.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace tavrin {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

// The NFC form of the text.
std::string nfc(std::string_view text);

// Equality of text under canonical equivalence: "é" precomposed equals "e" + U+0301.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The number of extended grapheme clusters, counted up to `stopAt` (the result is then
// `stopAt`), so that checking a limit does not walk a huge text to its end.
std::size_t graphemeCount(std::string_view text, std::size_t stopAt = std::numeric_limits<std::size_t>::max());

// Lower case by the default (root locale) full case mapping: "ẞ" → "ß", "İ" → "i̇".
std::string lowercased(std::string_view text);

}  // namespace tavrin

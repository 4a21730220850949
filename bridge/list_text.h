// The text of a number-list file as the page receives it: UTF-8, else UTF-16. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The largest list file accepted, in bytes.
inline constexpr std::size_t kMaxListFileBytes = 1'999'999;

// The bytes as UTF-8 text when they are well-formed UTF-8 without NUL bytes (a leading
// byte-order mark dropped); else as UTF-16 converted to UTF-8 when they are well-formed UTF-16; else nothing.
// UTF-16 takes its byte order from the byte-order mark; without one, from where the zero
// bytes of ASCII characters fall (little-endian when that does not tell, as Windows writes).
std::optional<std::string> decodeListText(std::string_view bytes);

}  // namespace tavrin

/*
 * Turns the bytes of a list file into UTF-8 text. Valid UTF-8 without NUL is kept, less its
 * byte-order mark; anything else is tried as UTF-16, whose byte order comes from a mark or from
 * where the zero bytes lie. Malformed UTF-16 gives no text at all rather than a partial one.
 */
#include "bridge/list_text.h"

#include <cstdint>

#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

// Expects a code point up to 0x10FFFF that is no surrogate, which decodeUtf16 ensures. For
// example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Characters below 0x100 have a zero high byte, which little-endian order puts at odd positions:
// "A" is 41 00. A tie counts as little-endian.
bool littleEndianGuess(std::string_view bytes) {
  std::size_t zeroEven = 0;
  std::size_t zeroOdd = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') ++(i % 2 == 0 ? zeroEven : zeroOdd);
  return zeroEven <= zeroOdd;
}

std::optional<std::string> decodeUtf16(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  bool little;
  // Captures the view by reference, so after a mark is removed index 0 is the first byte of the
  // text.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    little = true;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    little = false;
    bytes.remove_prefix(2);
  } else {
    little = littleEndianGuess(bytes);
  }
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    return little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1));
  };
  std::string text;
  // Enough for the worst case: a two-byte unit gives at most three bytes, and a four-byte pair
  // gives four.
  text.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t first = unit(i);
    // A low surrogate is valid only after a high one, which consumes it below.
    if (first >= 0xDC00 && first <= 0xDFFF) return std::nullopt;
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const std::uint32_t second = unit(i + 2);
      if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
      // Worked example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      appendUtf8(text, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
      // Skips the second half of the pair; the loop's own step skips the first.
      i += 2;
    } else {
      appendUtf8(text, first);
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> decodeListText(std::string_view bytes) {
  // NUL is well-formed UTF-8 but no text file holds it: such bytes are UTF-16 without a mark.
  if (isValidUtf8(bytes) && bytes.find('\0') == std::string_view::npos) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  return decodeUtf16(bytes);
}

}  // namespace tavrin

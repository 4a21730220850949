/*
 * Trims what the user typed, then accepts or refuses the result as a folder name. Both passes read
 * one code point at a time through the same helper, which moves the offset past what it decoded,
 * so a multi-byte character is never cut in half.
 */
#include "engine/base/folder_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

// Decodes the code point at `offset`; ill-formed bytes read as U+FFFD so they are never taken
// for white space or for a forbidden character.
UChar32 codePointAt(std::string_view text, std::int32_t& offset) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()), c);
  return c < 0 ? 0xFFFD : c;
}

bool isWhitespaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85; }

}  // namespace

std::string trimmingWhitespace(std::string_view text) {
  // The decoding macro works with 32-bit offsets here, so longer text is handed back untrimmed.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  std::int32_t begin = 0;
  std::int32_t offset = 0;
  std::int32_t end = 0;
  bool seenContent = false;
  while (offset < static_cast<std::int32_t>(text.size())) {
    const std::int32_t start = offset;
    const UChar32 c = codePointAt(text, offset);
    if (isWhitespaceOrNewline(c)) continue;
    if (!seenContent) begin = start;
    seenContent = true;
    // Moves only past content, so inner spaces stay and trailing ones fall away: " a b " ends with
    // begin 1 and end 4, giving "a b".
    end = offset;
  }
  return seenContent ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::optional<std::string> validFolderName(std::string_view typed) {
  std::string name = trimmingWhitespace(typed);
  if (name.empty() || name == "." || name == ".." || name.back() == '.') return std::nullopt;
  // Encoding is checked before the loop below, whose decoder would turn ill-formed bytes into
  // U+FFFD and let them pass.
  if (!isValidUtf8(name) || graphemeCount(name, 101) > 100) return std::nullopt;
  std::int32_t offset = 0;
  while (offset < static_cast<std::int32_t>(name.size())) {
    const UChar32 c = codePointAt(name, offset);
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return std::nullopt;
      default:
        break;
    }
    const std::int8_t category = u_charType(c);
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return std::nullopt;
  }
  return name;
}

}  // namespace tavrin

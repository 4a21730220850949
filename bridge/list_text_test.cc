/*
 * Runs decodeListText over a table of inputs and expected answers, building the UTF-16 ones byte
 * by byte so that they do not depend on the machine's own byte order.
 */
#include "bridge/list_text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

std::string utf16(std::u16string_view text, bool little, bool bom) {
  std::string bytes;
  const auto put = [&](char16_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // For 客, U+5BA2, high is 0x5B and low 0xA2, so little-endian writes A2 5B and big-endian 5B
    // A2.
    bytes += little ? std::string{low, high} : std::string{high, low};
  };
  // The mark goes through the same swap: FF FE little-endian, FE FF big-endian.
  if (bom) put(0xFEFF);
  for (char16_t unit : text) put(unit);
  return bytes;
}

TEST(ListText, DecodesUtf8ThenUtf16) {
  const std::string expected = "0012 客户 \xF0\x9F\x93\xB7";  // a camera emoji: a surrogate pair in UTF-16
  const std::u16string text = u"0012 客户 \U0001F4F7";
  // The lone surrogates carry an explicit length, as a plain literal would end at its leading NUL;
  // 00 D8 is the unit 0xD800 in little-endian.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> decoded;
  } cases[] = {
      {"UTF-8", expected, expected},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + expected, expected},
      {"empty", "", ""},
      {"UTF-16LE with a byte-order mark", utf16(text, true, true), expected},
      {"UTF-16BE with a byte-order mark", utf16(text, false, true), expected},
      {"UTF-16LE without a mark", utf16(u"0012,0013", true, false), "0012,0013"},
      {"UTF-16BE without a mark", utf16(u"0012,0013", false, false), "0012,0013"},
      {"odd length, not UTF-8", "\xFF\xFE\x31", std::nullopt},
      {"lone high surrogate", utf16(u"1", true, true) + std::string("\x00\xD8", 2), std::nullopt},
      {"lone low surrogate", utf16(u"1", true, true) + std::string("\x00\xDC", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeListText(c.bytes), c.decoded);
  }
}

}  // namespace
}  // namespace tavrin

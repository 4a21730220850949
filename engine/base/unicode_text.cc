#include "engine/base/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tavrin {
namespace {

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  // The NFC data is built into the ICU library; its absence is a broken installation.
  if (U_FAILURE(status) || normalizer == nullptr) std::abort();
  return *normalizer;
}

bool isAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ICU measures texts in int32_t; longer texts are left as they are.
bool tooLong(std::string_view text) {
  return text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

// Break iterators are not thread-safe and costly to make: one per thread, reused.
icu::BreakIterator& characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || made == nullptr) std::abort();
    return made;
  }();
  return *iterator;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  if (tooLong(text)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string nfc(std::string_view text) {
  if (isAscii(text) || tooLong(text)) return std::string(text);
  const icu::Normalizer2& normalizer = nfcNormalizer();
  UErrorCode status = U_ZERO_ERROR;
  if (normalizer.isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status) &&
      U_SUCCESS(status))
    return std::string(text);
  std::string normalized;
  icu::StringByteSink<std::string> sink(&normalized, static_cast<int32_t>(text.size()));
  status = U_ZERO_ERROR;
  normalizer.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  // Normalisation only fails for lack of memory or a text over 2 GiB; the text then stands
  // for itself.
  if (U_FAILURE(status)) return std::string(text);
  return normalized;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

std::size_t graphemeCount(std::string_view text, std::size_t stopAt) {
  if (isAscii(text)) {
    // In ASCII every character is a cluster of its own, except that CR LF is one cluster.
    std::size_t count = text.size();
    for (std::size_t i = 1; i < text.size(); ++i)
      if (text[i - 1] == '\r' && text[i] == '\n') --count;
    return std::min(count, stopAt);
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::min(text.size(), stopAt);  // never for a string_view's bytes
  icu::BreakIterator& breaks = characterBreaks();
  breaks.setText(utext, status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    breaks.first();
    while (count < stopAt && breaks.next() != icu::BreakIterator::DONE) ++count;
  }
  utext_close(utext);
  // The iterator keeps a shallow copy of the text: point it at static empty text so that it
  // never holds the caller's bytes past this call.
  UErrorCode ignored = U_ZERO_ERROR;
  UText* empty = utext_openUTF8(nullptr, "", 0, &ignored);
  breaks.setText(empty, ignored);
  utext_close(empty);
  return count;
}

std::string lowercased(std::string_view text) {
  if (tooLong(text)) return std::string(text);
  // The root locale lowers ASCII letters alone; ICU's round trip costs a layout of 50,000 names.
  if (isAscii(text)) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(text);
  return lower;
}

}  // namespace tavrin

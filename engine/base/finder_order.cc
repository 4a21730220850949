#include "engine/base/finder_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tavrin {

struct FinderOrder::Collation {
  std::unique_ptr<icu::Collator> collator;
};

namespace {

// The user's locale for collation. Without one (LANG unset, "C", "POSIX") ICU answers
// en_US_POSIX, whose collation is plain ASCII order with upper case first; the root collation
// is what a file browser would use there.
icu::Locale collationLocale() {
  const icu::Locale& user = icu::Locale::getDefault();
  if (std::string_view(user.getVariant()) == "POSIX") return icu::Locale::getRoot();
  return user;
}

}  // namespace

FinderOrder::FinderOrder() : collation_(std::make_unique<Collation>()) {
  UErrorCode status = U_ZERO_ERROR;
  collation_->collator.reset(icu::Collator::createInstance(collationLocale(), status));
  if (U_FAILURE(status) || !collation_->collator) {
    // Without locale data the root collation still orders names sensibly.
    status = U_ZERO_ERROR;
    collation_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) collation_->collator.reset();
  }
  if (!collation_->collator) return;
  status = U_ZERO_ERROR;
  collation_->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  // Secondary strength: accents count, case and width (tertiary differences) do not.
  collation_->collator->setStrength(icu::Collator::SECONDARY);
}

FinderOrder::~FinderOrder() = default;

std::string FinderOrder::sortKey(std::string_view text) const {
  if (!collation_->collator) return std::string(text);
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string key(64, '\0');
  int32_t length = collation_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()),
                                                    static_cast<int32_t>(key.size()));
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = collation_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
  }
  // The key ends with a zero byte that adds nothing to the order.
  key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  return key;
}

int FinderOrder::compare(std::string_view a, std::string_view b) const {
  if (!collation_->collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collation_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace tavrin

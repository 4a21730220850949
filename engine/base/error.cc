#include "engine/base/error.h"

#include <locale.h>
#include <string.h>

namespace tavrin {
namespace {

// The user's locale, made once: strerror_l needs a locale object, and the process never
// calls setlocale for the whole program (the GUI toolkit may, but not before threads start).
locale_t userLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

}  // namespace

Error::Error(std::string domain, std::int64_t code, std::string message)
    : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}

Error Error::tavrin(std::string message, std::int64_t code) { return Error(kTavrinDomain, code, std::move(message)); }

Error Error::posix(int errnum) {
  const char* text = userLocale() != static_cast<locale_t>(0) ? strerror_l(errnum, userLocale()) : nullptr;
  return Error(kPosixDomain, errnum, text != nullptr ? text : ("errno " + std::to_string(errnum)));
}

// The detail names the key or the reader's complaint; it follows the sentence so that the
// user sees a readable message first.
Error Error::jsonMissing(std::string detail) {
  return Error(kJsonDomain, 4865, "未能读取数据，因为它缺失了。" + (detail.empty() ? "" : "（" + detail + "）"));
}

Error Error::jsonMalformed(std::string detail) {
  return Error(kJsonDomain, 4864, "未能读取数据，因为它的格式不正确。" + (detail.empty() ? "" : "（" + detail + "）"));
}

std::string Error::codeSuffix() const { return "（错误代码：" + domain_ + " " + std::to_string(code_) + "）"; }

}  // namespace tavrin

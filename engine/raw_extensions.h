// The photo extensions the engine recognises, compared lower-cased. Thread-safe.
#pragma once

#include <string_view>

namespace tavrin {

bool isRawExtension(std::string_view lowerExt);
// "jpg" or "jpeg".
bool isJpgExtension(std::string_view lowerExt);

}  // namespace tavrin

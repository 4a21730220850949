// The bound on how deeply a message may nest. The JSON library copies, compares and writes
// values recursively, so a message nested tens of thousands of levels deep would exhaust a
// thread's stack; the intake refuses such a message before anything recursive touches it.
// Pure; thread-safe.
#pragma once

#include <string_view>

#include "engine/records/json_fields.h"

namespace tavrin {

// Far deeper than any message the page sends (a handful of levels).
inline constexpr int kMaxMessageDepth = 256;

// Whether arrays and objects nest more than `limit` levels deep in `value` (a scalar is level
// 0, `[]` level 1). Walks without recursion.
bool nestedDeeperThan(const Json& value, int limit = kMaxMessageDepth);

// The same for JSON text, read without parsing it: brackets outside strings are counted. Text
// that is not JSON may pass; its parser refuses it then.
bool textNestedDeeperThan(std::string_view text, int limit = kMaxMessageDepth);

}  // namespace tavrin

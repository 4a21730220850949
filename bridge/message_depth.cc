/*
 * Measures nesting without recursion, by a stack of pending nodes for parsed values and a bracket
 * counter for raw text.
 */
#include "bridge/message_depth.h"

#include <utility>
#include <vector>

namespace tavrin {

bool nestedDeeperThan(const Json& value, int limit) {
  std::vector<std::pair<const Json*, int>> pending = {{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    // In [[]] with limit 1 the inner array has depth 1, and 1 + 1 > 1 answers true.
    if (depth + 1 > limit) return true;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

bool textNestedDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Without the guard, stray closing brackets would offset later opening ones.
      --depth;
    }
  }
  return false;
}

}  // namespace tavrin

/*
 * Typed lookups over one JSON object: each getter goes through find, tests the value's type before
 * converting it, and gives nullopt for a missing key and a wrong type alike.
 */
#include "bridge/arguments.h"

namespace tavrin {

// The pointer leads into the caller's body, so it is good only while that body lives unchanged. A
// key holding JSON null is still found, so decoded works on that null and not on its default.
const Json* Arguments::find(const char* key) const {
  if (!body_.is_object()) return nullptr;
  const auto found = body_.find(key);
  return found == body_.end() ? nullptr : &*found;
}

std::optional<std::string> Arguments::text(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> Arguments::absolutePath(const char* key) const {
  // Empty text is ruled out before front() reads a first character it lacks.
  std::optional<std::string> path = text(key);
  // A NUL byte would cut the path short on its way to the system.
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<bool> Arguments::flag(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::vector<std::string>> Arguments::texts(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> result;
  result.reserve(value->size());
  for (const Json& element : *value) {
    // One element of another type voids the whole list: ["a", 1] gives nullopt, not ["a"].
    if (!element.is_string()) return std::nullopt;
    result.push_back(element.get<std::string>());
  }
  return result;
}

std::optional<Json> Arguments::object(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  return *value;
}

std::optional<std::map<std::string, std::string>> Arguments::textMap(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  std::map<std::string, std::string> result;
  for (const auto& [name, element] : value->items()) {
    if (!element.is_string()) return std::nullopt;
    result.emplace(name, element.get<std::string>());
  }
  return result;
}

}  // namespace tavrin

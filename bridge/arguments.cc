/*
 * Looks up one member of a message body at a time and returns it as a copy in the asked-for C++
 * type. The getters go through find, which yields a pointer into the body or null, and test the
 * JSON type before reading, so get never meets a type it would throw on. A missing key and a value
 * that fails its test both come back as nullopt, and a caller cannot tell them apart.
 */
#include "bridge/arguments.h"

namespace tavrin {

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
    // One element of another type drops the whole list: ["a", 1] gives nullopt, while [] gives an
    // empty vector.
    if (!element.is_string()) return std::nullopt;
    result.push_back(element.get<std::string>());
  }
  return result;
}

std::optional<std::size_t> Arguments::count(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Tested before is_number_integer, which is true for unsigned values too: one above the int64
  // range would come out negative there.
  if (value->is_number_unsigned()) return value->get<std::size_t>();
  if (value->is_number_integer()) {
    const std::int64_t number = value->get<std::int64_t>();
    return number < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(number));
  }
  const double number = value->get<double>();
  // The range is checked before the cast, which is undefined for a double that uint64 cannot hold;
  // the negated >= also catches NaN. Up to 9e15, below 2^53, doubles hold whole numbers exactly.
  // 3.0 gives 3; 2.5 casts to 2, differs, and gives nullopt.
  if (!(number >= 0) || number > 9e15 || number != static_cast<double>(static_cast<std::uint64_t>(number)))
    return std::nullopt;
  return static_cast<std::size_t>(number);
}

std::optional<Json> Arguments::object(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  return *value;
}

std::optional<Json> Arguments::array(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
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

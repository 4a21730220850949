// Strict reading and omitting writing of record fields, shared by every record's JSON form:
// a required key must be present, not null and of the right type; null reads as absent; an
// integer refuses a fraction or a number out of its range; a real accepts an integer; keys
// not asked for are ignored. Readers throw Error (domain "JSON"). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"

namespace tavrin {

using Json = nlohmann::json;

class FieldReader {
 public:
  // Throws when `value` is not an object; `record` names it in messages.
  FieldReader(const Json& value, const char* record);

  std::string text(const char* key) const;
  std::optional<std::string> optionalText(const char* key) const;
  std::int64_t integer(const char* key) const;
  std::optional<std::int64_t> optionalInteger(const char* key) const;
  std::uint64_t unsignedInteger(const char* key) const;
  double real(const char* key) const;
  std::optional<double> optionalReal(const char* key) const;
  bool flag(const char* key) const;
  std::vector<std::string> texts(const char* key) const;
  std::optional<std::vector<std::string>> optionalTexts(const char* key) const;

  // The value at a required key, for nested records and lists of them.
  const Json& required(const char* key) const;
  // The value at a key that may be absent, for a nested record; nullptr when missing or null.
  const Json* optionalValue(const char* key) const { return find(key); }

 private:
  const Json* find(const char* key) const;  // nullptr when missing or null
  std::string where(const char* key) const;

  const Json& object_;
  const char* record_;
};

// The plain JSON readers behind FieldReader, for values outside an object.
std::int64_t readInteger(const Json& value, const std::string& where);
std::uint64_t readUnsigned(const Json& value, const std::string& where);
double readReal(const Json& value, const std::string& where);
std::string readText(const Json& value, const std::string& where);

// Writers leave an absent value out; they never write null.
template <typename T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace tavrin

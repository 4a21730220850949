// Reads the arguments of one command message by key. A value of the wrong JSON type counts as
// absent, so a page that sends a number where a text belongs gets the command's "absent"
// behaviour, never a crash. Records ("files", "importDestinations", "options") are decoded
// with their strict JSON forms and fail with the decoding error. Thread-safe for reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/records/json_fields.h"
#include "engine/records/record_json.h"
#include "engine/records/records.h"

namespace tavrin {

class Arguments {
 public:
  // `body` must be an object; the reader keeps a reference to it.
  explicit Arguments(const Json& body) : body_(body) {}

  // A string value.
  std::optional<std::string> text(const char* key) const;
  // A string value beginning with "/" and free of NUL bytes. Paths are used as received: no "~",
  // no trimming.
  std::optional<std::string> absolutePath(const char* key) const;
  // A boolean value.
  std::optional<bool> flag(const char* key) const;
  // An array whose elements are all strings.
  std::optional<std::vector<std::string>> texts(const char* key) const;
  // A whole number from 0 up (1.0 counts as 1).
  std::optional<std::size_t> count(const char* key) const;
  // An object.
  std::optional<Json> object(const char* key) const;
  // An array.
  std::optional<Json> array(const char* key) const;
  // An object whose values are all strings.
  std::optional<std::map<std::string, std::string>> textMap(const char* key) const;

  // The value (empty array when absent) decoded as a list of photos; throws the decoding
  // error when it is not an array of Photo records.
  std::vector<Photo> photos(const char* key) const { return decoded<std::vector<Photo>>(key, Json::array()); }

  // The value, or `absent` when the key is missing, decoded as T with its JSON form; throws
  // the decoding error.
  template <typename T>
  T decoded(const char* key, const Json& absent) const {
    const Json* value = find(key);
    return decodeValue<T>(value != nullptr ? *value : absent);
  }

 private:
  const Json* find(const char* key) const;

  const Json& body_;
};

}  // namespace tavrin

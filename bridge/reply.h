// The answer to one command message: a value, or one error text. Every message gets exactly
// one. Thread-safe value type.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/records/json_fields.h"

namespace tavrin {

class Reply {
 public:
  static Reply success(Json value) { return Reply(std::move(value), {}); }
  static Reply failure(std::string error) { return Reply(std::nullopt, std::move(error)); }

  bool ok() const { return value_.has_value(); }
  // Only when ok().
  const Json& value() const { return *value_; }
  // Only when !ok().
  const std::string& error() const { return error_; }

 private:
  Reply(std::optional<Json> value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}

  std::optional<Json> value_;
  std::string error_;
};

using ReplyCallback = std::function<void(Reply)>;

// Compact JSON text of a reply value or error text for the page or a driver's reply line.
// Texts read from the disk (file names) may hold bytes that are not UTF-8; they are replaced
// by U+FFFD here rather than failing the whole reply.
std::string dumpReplyJson(const Json& value);

}  // namespace tavrin

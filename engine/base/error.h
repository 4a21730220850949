// The one error type a user may read: a domain, a code and a message shown as it stands.
// Operations that fail throw it; the places that turn a failure into a reply, a job's error
// line or a status catch it. Thread-safe.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tavrin {

class Error : public std::exception {
 public:
  Error(std::string domain, std::int64_t code, std::string message);

  // The engine's own failures: domain "Tavrin", code 1 unless a caller says otherwise.
  static Error tavrin(std::string message, std::int64_t code = 1);
  // errno with the C library's text in the user's locale. The only place errno becomes text.
  static Error posix(int errnum);
  // A JSON text that could not be read or written by the record rules.
  static Error jsonMissing(std::string detail);
  static Error jsonMalformed(std::string detail);

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // "（错误代码：" domain code "）", the form used in job error lines.
  std::string codeSuffix() const;

 private:
  std::string domain_;
  std::int64_t code_;
  std::string message_;
};

inline constexpr const char* kTavrinDomain = "Tavrin";
inline constexpr const char* kPosixDomain = "POSIX";
inline constexpr const char* kJsonDomain = "JSON";

}  // namespace tavrin

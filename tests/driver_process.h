// The real tavrin-bridge program in a child process, spoken to over its standard input and
// output, with HOME and the XDG folders pointing into a temporary folder so that nothing of
// the machine's user is read or written.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

using Json = nlohmann::json;

class DriverProcess {
 public:
  // `home` becomes HOME (and the XDG folders inside it); `arguments` follow the program name;
  // `extraEnvironment` ("NAME=VALUE") is added, LANG in it replacing the default C.UTF-8;
  // `program` replaces the built tavrin-bridge (a benchmark's earlier build, side by side).
  DriverProcess(const std::string& home, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment = {}, const std::string& program = {});
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Writes one line; output that arrives meanwhile is kept for readLine.
  void send(const std::string& line);
  void closeInput();
  // The next output line; nothing when the output ended or `timeout` passed.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Every remaining output line until the program closes its output.
  std::vector<std::string> readAll(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for the exit; the exit status, or -1 when it did not exit normally.
  int wait();
  pid_t pid() const { return pid_; }

  // Sends {"seq": seq, "message": message} and returns the reply line with that seq; event
  // lines and other replies read meanwhile are kept in `others`.
  Json request(const Json& message, const Json& seq = "r");

  std::vector<Json> others;

 private:
  // Reads what is available within `timeout` into the buffer; false at end of output.
  bool pump(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool outputEnded_ = false;
  std::string buffer_;
  std::optional<int> status_;
};

// `tavrin-bridge ARGUMENTS call MESSAGE`: its exit status and output lines.
struct CallResult {
  int status;
  std::vector<std::string> lines;
};
CallResult callDriver(const std::string& home, std::vector<std::string> arguments, const std::string& message);

}  // namespace tavrin::testing

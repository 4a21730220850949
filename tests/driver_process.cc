/*
 * Runs a program as a child with pipes on its standard input and output, so that a test can
 * exchange lines with it. All reading goes through pump, which moves the child's output into
 * buffer_; readLine cuts lines from there, and readAll and request build on readLine. Both pipe
 * ends are non-blocking, so waiting happens in poll. Read the output to its end before calling
 * wait, which has no time limit: a child stuck on a full pipe would never exit.
 */
#include "tests/driver_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavrin::testing {

// The child gets only the environment assembled here, nothing inherited except the two sanitizer
// settings. execve searches no PATH, so the program must be given as a path; if it cannot be run,
// the child exits with 127.
DriverProcess::DriverProcess(const std::string& home, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extraEnvironment, const std::string& program) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> argv = {program.empty() ? std::string(TAVRIN_BRIDGE_PROGRAM) : program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_DATA_HOME=" + home + "/.local/share"};
  bool language = false;
  for (const std::string& entry : extraEnvironment) {
    environment.push_back(entry);
    language = language || entry.starts_with("LANG=");
  }
  if (!language) environment.push_back("LANG=C.UTF-8");
  if (const char* asan = std::getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + asan);
  if (const char* lsan = std::getenv("LSAN_OPTIONS")) environment.push_back(std::string("LSAN_OPTIONS=") + lsan);
  // Built before fork: the child only calls what is safe between fork and exec.
  std::vector<char*> args;
  for (std::string& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  // dup2 leaves descriptors 0 and 1 open across exec, while O_CLOEXEC drops the pipe originals.
  // The parent closes its copies of the child's ends, because end of output is only seen once no
  // writer is left.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  ::fcntl(input_, F_SETFL, O_NONBLOCK);
  ::fcntl(output_, F_SETFL, O_NONBLOCK);
}

DriverProcess::~DriverProcess() {
  closeInput();
  if (pid_ > 0 && !status_) {
    // A test that failed early: let the child finish, or stop it, but never leave it behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!outputEnded_ && std::chrono::steady_clock::now() < deadline) {
      // Discarding the text while still reading keeps the child from blocking on a full pipe.
      buffer_.clear();
      pump(std::chrono::milliseconds(100));
    }
    if (!outputEnded_) ::kill(pid_, SIGKILL);
    wait();
  }
  if (output_ >= 0) ::close(output_);
}

void DriverProcess::send(const std::string& line) {
  const std::string bytes = line + "\n";
  std::size_t written = 0;
  // A write may take only part of the line: if 65536 of 100000 bytes fit, the next round offers
  // the remaining 34464.
  while (written < bytes.size()) {
    const ssize_t n = ::write(input_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "write to the driver: " << std::strerror(errno);
      return;
    }
    // The pipe is full: the driver may be waiting for us to read its replies.
    pollfd fds[2] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}};
    ::poll(fds, 2, 1000);
    if (fds[1].revents != 0) pump(std::chrono::milliseconds(0));
  }
}

void DriverProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  // Makes a second call, such as the destructor's, harmless even if the descriptor number has been
  // reused.
  input_ = -1;
}

// A timeout or an interrupted poll also returns true, meaning only that the output has not ended.
bool DriverProcess::pump(std::chrono::milliseconds timeout) {
  if (outputEnded_) return false;
  pollfd fd = {output_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  char chunk[65536];
  // Drains the pipe until read has nothing more, which returns an error instead of blocking
  // because of O_NONBLOCK.
  while (true) {
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) outputEnded_ = true;
    return !outputEnded_;
  }
}

std::optional<std::string> DriverProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer is searched before the time is checked, so a line already received is returned
    // even with a zero or negative timeout. From "a\nb" this returns "a" and keeps "b" until its
    // newline arrives.
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || outputEnded_) return std::nullopt;
    pump(left);
  }
}

std::vector<std::string> DriverProcess::readAll(std::chrono::milliseconds timeout) {
  std::vector<std::string> lines;
  // One deadline covers all lines together, not each line separately.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::optional<std::string> line = readLine(
             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
    lines.push_back(std::move(*line));
  if (!outputEnded_) ADD_FAILURE() << "the driver did not close its output in time";
  return lines;
}

int DriverProcess::wait() {
  // A child can be reaped only once, so the status is kept for later calls and for the destructor.
  if (!status_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return *status_;
}

Json DriverProcess::request(const Json& message, const Json& seq) {
  send(Json{{"seq", seq}, {"message", message}}.dump());
  // Each line read gets a fresh default timeout, so a steady stream of events prolongs the wait. A
  // line that is not JSON makes parse throw.
  while (std::optional<std::string> line = readLine()) {
    Json reply = Json::parse(*line);
    if (reply.contains("seq") && reply["seq"] == seq) return reply;
    others.push_back(std::move(reply));
  }
  ADD_FAILURE() << "no reply to " << message.dump();
  return Json{{"seq", seq}, {"error", "(no reply)"}};
}

CallResult callDriver(const std::string& home, std::vector<std::string> arguments, const std::string& message) {
  arguments.push_back("call");
  arguments.push_back(message);
  DriverProcess driver(home, arguments);
  // Closed before reading, so a program that reads its input sees the end at once.
  driver.closeInput();
  std::vector<std::string> lines = driver.readAll();
  return {driver.wait(), std::move(lines)};
}

}  // namespace tavrin::testing

/*
 * Appends timed event lines to an optional file, opening and closing it for each line, so a reader
 * can follow along while the program runs.
 */
#include "app/status_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tavrin {

StatusReport::StatusReport(std::optional<std::string> file)
    : file_(std::move(file)), startedAt_(g_get_monotonic_time()) {}

void StatusReport::report(const std::string& what, const std::string& text) const {
  if (!file_) return;
  const int fd = open(file_->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Microseconds to whole milliseconds, rounded down: 1,234,567 gives 1234.
  const long long ms = (g_get_monotonic_time() - startedAt_) / 1000;
  const std::string line = std::to_string(ms) + "\t" + what + "\t" + text + "\n";
  [[maybe_unused]] const auto written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace tavrin

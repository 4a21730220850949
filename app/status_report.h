// The --test-status file: one line per event a test waits for (milliseconds since start, tab,
// what, tab, text), appended as it happens. Without a file, nothing. Main thread only.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace tavrin {

class StatusReport {
 public:
  explicit StatusReport(std::optional<std::string> file);

  // Best effort: a file that cannot be opened loses the line.
  void report(const std::string& what, const std::string& text = "") const;

 private:
  const std::optional<std::string> file_;
  const gint64 startedAt_;
};

}  // namespace tavrin

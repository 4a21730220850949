/*
 * Reads the wall clock as fractional seconds and formats times as UTC text in local buffers, so
 * calls share no state.
 */
#include "engine/base/clock.h"

#include <chrono>

namespace tavrin {

double secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string iso8601(std::time_t time) {
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string iso8601Now() { return iso8601(std::time(nullptr)); }

}  // namespace tavrin

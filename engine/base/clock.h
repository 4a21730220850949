// The time texts of the records. Thread-safe.
#pragma once

#include <ctime>
#include <string>

namespace tavrin {

// Seconds since 1970-01-01 00:00:00 UTC, with fraction.
double secondsSince1970();
// ISO 8601 UTC with whole seconds and "Z": 2024-05-01T06:03:22Z.
std::string iso8601(std::time_t time);
std::string iso8601Now();

}  // namespace tavrin

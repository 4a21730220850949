// The shared folder of real camera files. Tests copy what they need into a TempFolder.
#pragma once

#include <optional>
#include <string>

namespace tavrin::testing {

// $TAVRIN_FIXTURES, else the folder configured at build time; absent when neither exists.
std::optional<std::string> fixturesFolder();

// Skips the current test, saying why, when the fixtures are not on this machine.
#define TAVRIN_REQUIRE_FIXTURES(var)                                                   \
  const auto var##_found = ::tavrin::testing::fixturesFolder();                        \
  if (!var##_found) GTEST_SKIP() << "camera fixtures not found (set TAVRIN_FIXTURES)"; \
  const std::string var = *var##_found

}  // namespace tavrin::testing

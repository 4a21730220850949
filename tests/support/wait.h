// Waiting in tests without sleeping blindly: poll a condition until a deadline, and say what
// was awaited when it expires.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace tavrin::testing {

// True once `condition` holds; false (with a test failure naming `what`) after `seconds`.
inline bool waitUntil(const std::function<bool()>& condition, const std::string& what, double seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace tavrin::testing

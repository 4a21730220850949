// The value of a driver's reply, for tests: a reply without one fails the test and reads as null.
#pragma once

#include <gtest/gtest.h>

#include "tests/driver_process.h"

namespace tavrin::testing {

inline Json valueOf(const Json& reply) {
  EXPECT_TRUE(reply.contains("value")) << reply.dump();
  return reply.value("value", Json());
}

}  // namespace tavrin::testing

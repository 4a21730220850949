// The message of the Error a call throws, for tests that compare refusals by their text.
#pragma once

#include <string>

#include "engine/base/error.h"

namespace tavrin::testing {

// The message of the Error the call throws, or "" when it returns.
template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error.message();
  }
  return "";
}

}  // namespace tavrin::testing

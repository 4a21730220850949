// Starting a program that outlives the call: a new session, standard input, output and error
// on /dev/null, never waited for by the caller (a background thread reaps it so that it leaves
// no zombie). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Starts `argv[0]` (looked up on PATH) with the arguments. Throws Error (domain "POSIX") when it
// cannot be started, as when the program does not exist.
void startDetached(const std::vector<std::string>& argv);

}  // namespace tavrin

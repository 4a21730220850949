// Random (version 4) UUIDs in upper-case 8-4-4-4-12 form. Thread-safe.
#pragma once

#include <string>

namespace tavrin {

std::string randomUUID();

}  // namespace tavrin

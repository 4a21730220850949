/*
 * Reads a whole file, turning the single failure ENOENT into an absent result and rethrowing other
 * errors unchanged.
 */
#include "engine/record_list_file.h"

#include <cerrno>

#include "engine/error.h"

namespace tavrin {

std::optional<std::string> readFileIfPresent(const std::string& path) {
  try {
    return readWholeFile(path);
  } catch (const Error& error) {
    if (error.domain() == kPosixDomain && error.code() == ENOENT) return std::nullopt;
    throw;
  }
}

}  // namespace tavrin

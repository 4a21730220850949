/*
 * Reads a whole file and turns only the POSIX error ENOENT into nullopt, rethrowing every other
 * Error unchanged.
 */
#include "engine/records/record_list_file.h"

#include <cerrno>

#include "engine/base/error.h"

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

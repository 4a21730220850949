// The streaming SHA-256 of a file: every file digest of the system goes through here.
#pragma once

#include <optional>
#include <string>

#include "engine/jobs/job_context.h"

namespace tavrin {

// The SHA-256 digest text of the file, read once in 4 MiB chunks. With a phase, progress is
// reported to `job` under it after every chunk; without one, no lock is taken and no progress
// moves. Throws the file system's error when the file cannot be opened or read.
std::string hashFile(const std::string& path, const std::optional<std::string>& phase, JobContext& job);
// The same without progress.
std::string hashFile(const std::string& path);

}  // namespace tavrin

// The "verify-folder" job, run by the `JobRunner`: it reads every checksum manifest under a
// folder, hashes each listed file from the device and sorts it into intact, changed or
// missing, and lists the photos no manifest names. It opens nothing for writing and asks the
// kernel not to update access times, so the folder is left exactly as it was.
#pragma once

#include <string>

#include "engine/jobs/job_runner.h"

namespace tavrin {

// Files a verification reads and hashes at once: enough reads in flight to keep the device
// busy past its cache, and hashing on every processor.
inline constexpr int kVerificationLanes = 4;

// The progress a verification of `root` (a resolved folder) starts with.
void startFolderVerificationProgress(LockedProgress& locked, const std::string& root);
// The job's body; `stop` ends it once the files being read are sorted.
JobBody folderVerificationJob(std::string root);

}  // namespace tavrin

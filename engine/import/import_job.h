// The body of an import (or export) job, run by the `JobRunner`: every photo of the plan copied
// and verified (or exported), the checksum manifests of the photos done (also after a stop),
// then the final pass: the library folders registered and "last-job.json" written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_hooks.h"
#include "engine/import/import_plan.h"
#include "engine/import/verified_copy.h"
#include "engine/jobs/job_runner.h"
#include "engine/lists/archive_index.h"
#include "engine/records/records.h"

namespace tavrin {

// What an import job works with; each must outlive the job.
struct ImportJobParts {
  VerifiedCopy& copier;
  ArchiveIndex& archives;
  const EngineHooks& hooks;
  std::string store;  // holds "last-job.json"
  // With the decode check on: the folder of its records.
  std::optional<std::string> decodeRecords;
  bool writeReport = false;
  bool verifySource = false;  // for the report: each source was read again
};

JobBody importJob(std::vector<Photo> photos, ImportPlan plan, ImportJobParts parts);

}  // namespace tavrin

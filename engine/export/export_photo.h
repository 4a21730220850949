// One photo into an export folder, unchanged or as a new JPEG fitted to a size and a byte limit.
#pragma once

#include <optional>
#include <string>

#include "engine/engine_hooks.h"
#include "engine/import/verified_copy.h"
#include "engine/jobs/job_context.h"
#include "engine/records/records.h"

namespace tavrin {

// Writes the photo into `root` as the options say: without options, the verified copy into
// its usual sub-folder; with a format other than "jpeg", the verified copy directly into
// `root`; with "jpeg", a new JPEG named after the photo with ".jpg", fitted to the size mode
// and the byte limit and carrying the source's metadata (or, for a JPEG at its own size and
// quality 1.0 within the limit, the file itself). True when a file was written, false when an
// identical file was already there. Throws the failure's message; nothing is left in `root`
// by a failed photo. `hooks`: the export's test seams.
bool exportPhoto(const Photo& photo, const std::string& root, const std::optional<ExportOptions>& options,
                 VerifiedCopy& copier, JobContext& job, const EngineHooks& hooks);

}  // namespace tavrin

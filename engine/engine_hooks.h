// Test seams for faults a real disk or a real image shows only by accident, given to an
// `Engine` at its construction. Every one is empty (or the real program) outside tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/records/records.h"

namespace tavrin {

struct EngineHooks {
  // Called by a verified copy and a JPEG write after the partial file is written and closed,
  // with the source and partial paths (a byte changed between writing and verifying, a source
  // changed during the copy).
  std::function<void(const std::string& source, const std::string& partial)> afterPartialWritten;
  // Asked by an export at the steps "createEncoder", "finishEncoder", "redrawPreview" and
  // "previewPixels"; true fails that step as a real fault would.
  std::function<bool(std::string_view step)> exportFault;
  // Sees every JPEG an export encodes, with its encoder quality, before it is measured.
  std::function<void(std::string& jpeg, int quality)> afterJPEGEncoded;
  // Called with the job's lock held after every progress step, so a test can record the exact
  // sequence a reader polling from outside could miss; true asks the job to stop, as a user would.
  std::function<bool(const Progress&)> phaseWritten;
  // The viewer `compareQuickLook` starts.
  std::string quickLookProgram = "xdg-open";
};

}  // namespace tavrin

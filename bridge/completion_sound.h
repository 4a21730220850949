// The sound played when an import, export or verification job, or a find run of the page, has ended: once
// per identifier for the life of the process, only when the "completionSoundEnabled" setting
// is not false, the warning sound when the job recorded errors. Main thread only.
#pragma once

#include <set>
#include <string>

#include "bridge/host.h"
#include "bridge/settings.h"
#include "engine/records/records.h"

namespace tavrin {

class CompletionSound {
 public:
  CompletionSound(Host& host, const Settings& settings) : host_(host), settings_(settings) {}

  // Records the identifier first, so an end reported again after the sound is switched on
  // stays silent; then plays "dialog-warning" or "complete" unless the setting is off.
  void play(const std::string& id, bool warning);

  // A job's final progress: plays for a job that was not cancelled and did all its photos,
  // with the warning when it has error lines or, for a folder verification, found a changed or
  // missing file. A stopped or incomplete job plays nothing.
  void jobEnded(const Progress& progress);

 private:
  Host& host_;
  const Settings& settings_;
  std::set<std::string> sounded;
};

// The setting as the sound and "sound-setting" read it: on unless stored as false.
bool completionSoundEnabled(const Settings& settings);

}  // namespace tavrin

/*
 * Decides whether a finished job or run makes a sound and which one, leaving the playing to the
 * host.
 */
#include "bridge/completion_sound.h"

namespace tavrin {

bool completionSoundEnabled(const Settings& settings) { return settings.flag("completionSoundEnabled").value_or(true); }

void CompletionSound::play(const std::string& id, bool warning) {
  if (!sounded.insert(id).second) return;
  if (!completionSoundEnabled(settings_)) return;
  host_.playSound(id, warning ? "dialog-warning" : "complete");
}

void CompletionSound::jobEnded(const Progress& progress) {
  if (progress.cancelled || progress.done != progress.total) return;
  const bool damaged =
      progress.verification && (progress.verification->changed > 0 || progress.verification->missing > 0);
  // Backup errors are kept apart from the job's own list, so a job with an empty list still warns
  // when its backup failed.
  const bool backupFailed = progress.backup && !progress.backup->errors.empty();
  play(progress.id, !progress.errors.empty() || backupFailed || damaged);
}

}  // namespace tavrin

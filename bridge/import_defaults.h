// What a successful "start" remembers in the user defaults for the page's next import: the
// import root (only for an import that keeps folder structure) and the last destination per
// source key. Thread-safe (Settings serialises the write).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "bridge/settings.h"
#include "engine/records/records.h"

namespace tavrin {

// Stores the standardised `destination` under "TavrinImportRoot" when `relativePaths`, and
// merges each entry's path into "TavrinImportRecent" (a stored value that is not an object
// of texts starts empty; keys not in this start stay), and the standardised backup root under
// "TavrinBackupRoot" when one was given. One write. Throws Error when the settings file cannot
// be written.
void rememberImport(Settings& settings, const std::string& destination, bool relativePaths,
                    const std::map<std::string, ImportDestination>& importDestinations,
                    const std::optional<std::string>& backupDestination = std::nullopt);

}  // namespace tavrin

/*
 * Writes the folders of an import into the saved defaults in a single settings update, which start
 * requests once the job has begun.
 */
#include "bridge/import_defaults.h"

#include "engine/base/paths.h"

namespace tavrin {

void rememberImport(Settings& settings, const std::string& destination, bool relativePaths,
                    const std::map<std::string, ImportDestination>& importDestinations,
                    const std::optional<std::string>& backupDestination) {
  settings.update([&](Json& defaults) {
    // Without a backup or kept folder structure, the root stored earlier stays instead of being
    // cleared.
    if (backupDestination) defaults["TavrinBackupRoot"] = standardizedPath(*backupDestination);
    if (relativePaths) defaults["TavrinImportRoot"] = standardizedPath(destination);
    Json recent = textObjectAt(defaults, "TavrinImportRecent");
    for (const auto& [key, entry] : importDestinations) recent[key] = entry.path;
    defaults["TavrinImportRecent"] = std::move(recent);
  });
}

}  // namespace tavrin

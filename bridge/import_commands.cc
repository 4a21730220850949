// "start", "status", "tasks", "stop": import jobs for the page, run by the copy task manager;
// "verify-folder", a job of the same manager that checks a folder against its checksum
// manifests; and "find-completed", the completion sound of a find run the page manages.
#include <future>

#include "bridge/command_table.h"
#include "bridge/import_defaults.h"
#include "bridge/import_selection.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/import/backup_destination.h"

namespace tavrin {
namespace {

Json start(const Services& services, const Arguments& arguments) {
  ImportRequest request;
  // "selection" names the photos in lists kept here, in place of "files"; with "layout"
  // their places below the root are worked out here too.
  const std::optional<Json> selection = arguments.array("selection");
  if (selection)
    request.photos = selectedPhotos(*services.lists, *selection);
  else
    request.photos = arguments.photos("files");
  // Each photo's open and resolution wait on the disk, its layout below on names alone: the
  // two go side by side (the layout writes only the relative paths, the check reads the paths).
  std::future<CheckedPhotos> checking =
      std::async(std::launch::async, [&photos = request.photos] { return checkPhotos(photos); });
  const std::optional<std::string> destination = arguments.absolutePath("destination");
  if (!destination) throw Error::tavrin("请选择目标文件夹");
  request.destination = *destination;
  request.importDestinations =
      arguments.decoded<std::map<std::string, ImportDestination>>("importDestinations", Json::object());
  request.relativePaths = arguments.flag("relativePaths").value_or(false);
  if (const std::optional<Json> layout = arguments.object("layout"); selection && layout) {
    const Arguments fields(*layout);
    placePhotos(request.photos, fields.text("session").value_or(""),
                fields.textMap("folderNames").value_or(std::map<std::string, std::string>{}));
    request.relativePaths = true;
  }
  request.sourceFolders = arguments.textMap("sourceFolders").value_or(std::map<std::string, std::string>{});
  request.separateSources = !request.relativePaths;
  request.verifySource = arguments.flag("verifySource").value_or(false);
  request.exactCopies = arguments.flag("exactCopies").value_or(false);
  request.sidecars = arguments.flag("sidecars").value_or(false);
  request.decodeCheck = arguments.flag("decodeCheck").value_or(false);
  request.writeReport = arguments.flag("writeReport").value_or(false);
  if (arguments.text("backupDestination")) {
    // Sent but unusable is refused, never quietly imported without the second copy.
    const std::optional<std::string> path = arguments.absolutePath("backupDestination");
    if (!path) throw Error::tavrin("备份文件夹不存在或硬盘未连接，请重新选择");
    request.backupDestination = *path;
  }

  const Json reply = encode(services.tasks->start(request, checking.get()));
  try {
    rememberImport(*services.settings, *destination, request.relativePaths, request.importDestinations,
                   request.backupDestination);
  } catch (const Error&) {
    // The job has started; a settings file that cannot be written only loses the suggestion.
  }
  return reply;
}

Json status(const Services& services, const Arguments& arguments) {
  return encode(services.tasks->status(arguments.text("id")));
}

Json tasks(const Services& services, const Arguments&) { return encode(services.tasks->statuses()); }

Json stop(const Services& services, const Arguments& arguments) {
  services.tasks->stop(arguments.text("id"));
  return true;
}

// Followed with "status" and stopped with "stop" like an import.
Json verifyFolder(const Services& services, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.absolutePath("path");
  if (!path) throw Error::tavrin("请选择要复核的文件夹");
  return encode(services.tasks->startVerification(*path));
}

// Whether "path" may take the backup of an import into "destination" from the folders
// "sources": the refusal of "start", asked before the page offers the folder.
Json checkBackup(const Services&, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.absolutePath("path");
  if (!path) throw Error::tavrin("备份文件夹不存在或硬盘未连接，请重新选择");
  const std::optional<std::string> destination = arguments.absolutePath("destination");
  if (!destination) throw Error::tavrin("请选择目标文件夹");
  std::vector<std::string> sources;
  for (const std::string& source : arguments.texts("sources").value_or(std::vector<std::string>{}))
    if (source.starts_with("/") && source.find('\0') == std::string::npos) sources.push_back(resolvedPath(source));
  return checkBackupRoot(*path, resolvedPath(*destination), sources);
}

Json findCompleted(MainContext& context, const Arguments& arguments) {
  const std::optional<std::string> id = arguments.text("id");
  if (!id || id->empty()) throw Error::tavrin("无效任务");
  context.sound.play("find-" + *id, false);
  return true;
}

}  // namespace

void registerImportCommands(CommandTable& table) {
  table.background("start", start);
  table.background("status", status);
  table.background("tasks", tasks);
  table.background("stop", stop);
  table.background("verify-folder", verifyFolder);
  table.background("check-backup-root", checkBackup);
  table.main("find-completed", findCompleted);
}

}  // namespace tavrin

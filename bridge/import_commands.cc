// "start", "status", "tasks", "stop": import jobs for the page, run by the copy task manager;
// "verify-folder", a job of the same manager that checks a folder against its checksum
// manifests; and "find-completed", the completion sound of a find run the page manages.
#include "bridge/command_table.h"
#include "bridge/import_defaults.h"
#include "engine/base/error.h"

namespace tavrin {
namespace {

Json start(const Services& services, const Arguments& arguments) {
  ImportRequest request;
  request.photos = arguments.photos("files");
  const std::optional<std::string> destination = arguments.absolutePath("destination");
  if (!destination) throw Error::tavrin("请选择目标文件夹");
  request.destination = *destination;
  request.importDestinations =
      arguments.decoded<std::map<std::string, ImportDestination>>("importDestinations", Json::object());
  request.relativePaths = arguments.flag("relativePaths").value_or(false);
  request.sourceFolders = arguments.textMap("sourceFolders").value_or(std::map<std::string, std::string>{});
  request.separateSources = !request.relativePaths;
  request.verifySource = arguments.flag("verifySource").value_or(false);
  request.exactCopies = arguments.flag("exactCopies").value_or(false);
  request.sidecars = arguments.flag("sidecars").value_or(false);

  const Json reply = encode(services.tasks->start(request));
  try {
    rememberImport(*services.settings, *destination, request.relativePaths, request.importDestinations);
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
  table.main("find-completed", findCompleted);
}

}  // namespace tavrin

// "start", "status", "tasks", "stop": import jobs for the page, run by the copy task manager;
// and "find-completed", the completion sound of a find run the page manages.
#include "bridge/command_table.h"
#include "bridge/import_defaults.h"
#include "engine/error.h"

namespace tavrin {
namespace {

Json start(const Services&, const Arguments& arguments) {
  [[maybe_unused]] const std::vector<Photo> files = arguments.photos("files");
  const std::optional<std::string> destination = arguments.absolutePath("destination");
  if (!destination) throw Error::tavrin("请选择目标文件夹");
  [[maybe_unused]] const auto importDestinations =
      arguments.decoded<std::map<std::string, ImportDestination>>("importDestinations", Json::object());
  [[maybe_unused]] const bool relativePaths = arguments.flag("relativePaths").value_or(false);
  [[maybe_unused]] const auto sourceFolders = arguments.textMap("sourceFolders").value_or(std::map<std::string, std::string>{});
  // Wiring: progress = tasks->start(files, *destination, no export options, separate sources
  // = !relativePaths, sourceFolders, importDestinations, relativePaths); its errors fail the
  // command and nothing is remembered. Then rememberImport(*services.settings, *destination,
  // relativePaths, importDestinations) (a failed write must not fail a job that has started)
  // and reply encode(progress).
  notYetProvided("导入任务");
}

// Wiring: tasks->status("id" text, absent: none), encoded.
Json status(const Services&, const Arguments&) { notYetProvided("导入任务"); }

// Wiring: tasks->statuses(), encoded.
Json tasks(const Services&, const Arguments&) { notYetProvided("导入任务"); }

// Wiring: tasks->stop("id" text, absent: none), then true.
Json stop(const Services&, const Arguments&) { notYetProvided("导入任务"); }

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
  table.main("find-completed", findCompleted);
}

}  // namespace tavrin

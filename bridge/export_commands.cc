// "export": the confirmed photos of a client's selection, copied unchanged or as size-fitted
// JPEGs into an export folder by an export job of the copy task manager.
#include "bridge/command_table.h"
#include "engine/error.h"
#include "engine/export_directory.h"

namespace tavrin {
namespace {

Json exportPhotos(const Services&, const Arguments& arguments) {
  [[maybe_unused]] const std::vector<Photo> files = arguments.photos("files");
  const std::optional<std::string> destination = arguments.absolutePath("destination");
  if (!destination) throw Error::tavrin("请选择目标文件夹");
  if (files.empty()) throw Error::tavrin("没有已确认的照片");
  std::optional<std::string> folderName;
  if (arguments.flag("useSubfolder") != false) folderName = arguments.text("folderName").value_or("挑片");
  [[maybe_unused]] const std::string folder = exportDirectory(*destination, folderName);
  const Json defaultOptions = {{"format", "original"}, {"maxEdge", 0}, {"quality", 0.9}};
  [[maybe_unused]] const ExportOptions options = arguments.decoded<ExportOptions>("options", defaultOptions);
  [[maybe_unused]] const bool relativePaths = arguments.flag("relativePaths").value_or(false);
  // Wiring: progress = tasks->start(files, folder, options, separate sources = false, no
  // source folders, no import destinations, relativePaths); reply encode(progress).
  notYetProvided("导出任务");
}

}  // namespace

void registerExportCommands(CommandTable& table) { table.background("export", exportPhotos); }

}  // namespace tavrin

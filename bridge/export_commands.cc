// "export": the confirmed photos of a client's selection, copied unchanged or as size-fitted
// JPEGs into an export folder by an export job of the copy task manager.
#include "bridge/command_table.h"
#include "engine/base/error.h"
#include "engine/export/export_directory.h"

namespace tavrin {
namespace {

Json exportPhotos(const Services& services, const Arguments& arguments) {
  ImportRequest request;
  request.photos = arguments.photos("files");
  const std::optional<std::string> destination = arguments.absolutePath("destination");
  if (!destination) throw Error::tavrin("请选择目标文件夹");
  if (request.photos.empty()) throw Error::tavrin("没有已确认的照片");
  std::optional<std::string> folderName;
  if (arguments.flag("useSubfolder") != false) folderName = arguments.text("folderName").value_or("挑片");
  request.destination = exportDirectory(*destination, folderName);
  const Json defaultOptions = {{"format", "original"}, {"maxEdge", 0}, {"quality", 0.9}};
  request.options = arguments.decoded<ExportOptions>("options", defaultOptions);
  request.relativePaths = arguments.flag("relativePaths").value_or(false);
  return encode(services.tasks->start(request));
}

}  // namespace

void registerExportCommands(CommandTable& table) { table.background("export", exportPhotos); }

}  // namespace tavrin

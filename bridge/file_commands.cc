// "pick", "reveal", "folder-entries", "volumes": choosing files and folders, showing a folder
// in the file manager, and plain folder listings for the page.
#include "bridge/command_table.h"
#include "bridge/file_system.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"

namespace tavrin {
namespace {

void pick(MainContext& context, const Arguments& arguments, ReplyCallback reply) {
  OpenPanelOptions options;
  options.chooseFolders = arguments.flag("directories").value_or(true);
  // Files are offered whenever folders are not, so the panel always allows something.
  options.chooseFiles = arguments.flag("files") == true || !options.chooseFolders;
  options.multiple = arguments.flag("multiple").value_or(true);
  options.createFolders = options.chooseFolders;
  options.title = arguments.text("title").value_or("选择文件夹");
  if (!context.host.hasMainWindow()) return reply(Reply::success(Json::array()));
  context.host.showOpenPanel(
      options, [reply](std::vector<std::string> paths) { reply(Reply::success(Json(std::move(paths)))); });
}

Json reveal(MainContext& context, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw NotThisCommand{};
  if (!isFolder(*path)) throw Error::tavrin("文件夹不存在或硬盘未连接，请连接硬盘后重试");
  if (!context.host.openFolder(*path)) throw Error::tavrin("无法打开文件夹，请检查权限或硬盘连接");
  return true;
}

Json folderEntries(const Services&, const Arguments& arguments) {
  return listFolder(arguments.text("path").value_or(""));
}

// The mount roots of removable media (udisks2), those that exist, in this order.
std::vector<std::string> volumeRoots() {
  const std::string user = userName();
  std::vector<std::string> roots;
  if (user.empty()) return roots;
  for (const char* base : {"/run/media", "/media"}) {
    const std::string root = joinPath(base, user);
    if (isFolder(root)) roots.push_back(root);
  }
  return roots;
}

Json volumes(const Services&, const Arguments&) {
  Json paths = Json::array();
  for (const std::string& root : volumeRoots())
    for (const std::string& name : listFolder(root)) paths.push_back(joinPath(root, name));
  return paths;
}

}  // namespace

void registerFileCommands(CommandTable& table) {
  table.mainAsync("pick", pick);
  table.main("reveal", reveal);
  table.background("folder-entries", folderEntries);
  table.background("volumes", volumes);
}

}  // namespace tavrin

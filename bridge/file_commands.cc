// "pick", "reveal", "open-report", "eject-card", "folder-entries", "volumes": choosing files
// and folders, showing a folder in the file manager, opening an import's report, ejecting a
// card, and plain folder listings for the page.
#include <sys/stat.h>

#include "bridge/command_table.h"
#include "bridge/file_system.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/import/import_report.h"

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

// Only an import report is opened: the page names a file, and no other file is the desktop's
// to open on its word.
Json openReport(MainContext& context, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw NotThisCommand{};
  const std::string name = lastComponent(*path);
  struct stat status {};
  if (path->empty() || path->front() != '/' || !name.starts_with(kImportReportPrefix) || !name.ends_with(".html") ||
      ::lstat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    throw Error::tavrin("导入报告不存在或已被移走");
  if (!context.host.openDocument(*path)) throw Error::tavrin("无法打开导入报告，请检查是否安装了浏览器");
  return true;
}

void ejectCard(MainContext& context, const Arguments& arguments, ReplyCallback reply) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw NotThisCommand{};
  if (!isFolder(*path)) throw Error::tavrin("存储卡已拔出或无法读取");
  context.host.ejectVolume(*path, [reply](std::optional<std::string> refused) {
    reply(refused ? Reply::failure(*refused) : Reply::success(true));
  });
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
  table.main("open-report", openReport);
  table.mainAsync("eject-card", ejectCard);
  table.background("folder-entries", folderEntries);
  table.background("volumes", volumes);
}

}  // namespace tavrin

// "scan", "scan-status", "cancel-scan": the folder scan for the page. The scan holds its
// background thread for minutes; status and cancel run beside it on threads of their own.
// "left-behind": what an import would leave on a card (for its verdict).
#include "bridge/command_table.h"
#include "engine/base/error.h"
#include "engine/scan/left_behind.h"

namespace tavrin {
namespace {

Json scan(const Services& services, const Arguments& arguments) {
  const std::vector<std::string> paths = arguments.texts("paths").value_or(std::vector<std::string>{});
  // A flag of the wrong type reads as absent: false.
  const bool metadata = arguments.flag("metadata").value_or(false);
  const bool tags = arguments.flag("tags").value_or(false);
  std::vector<Photo> photos = services.engine->scanForUI(paths, metadata, tags);
  // With "list" the photos stay here and the page reads them in pages ("list-rows").
  if (arguments.flag("list").value_or(false)) return keptListReply(services, std::move(photos));
  return encode(photos);
}

Json scanStatus(const Services& services, const Arguments&) { return encode(services.engine->scanStatus()); }

Json cancelScan(const Services& services, const Arguments&) {
  services.engine->cancelScan();
  return true;
}

// [{path, kind, bytes, photo?}] of every file on the card an import does not take.
Json leftBehind(const Services&, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.absolutePath("path");
  if (!path) throw Error::tavrin("无法读取文件夹：");
  Json files = Json::array();
  for (const LeftBehindFile& file : findLeftBehind(*path)) {
    Json entry = {{"path", file.path}, {"kind", file.kind}, {"bytes", file.bytes}};
    if (file.photo) entry["photo"] = *file.photo;
    files.push_back(std::move(entry));
  }
  return files;
}

}  // namespace

void registerScanCommands(CommandTable& table) {
  table.background("scan", scan);
  table.background("scan-status", scanStatus);
  table.background("cancel-scan", cancelScan);
  table.background("left-behind", leftBehind);
}

}  // namespace tavrin

// "scan", "scan-status", "cancel-scan": the folder scan for the page. The scan holds its
// background thread for minutes; status and cancel run beside it on threads of their own.
#include "bridge/command_table.h"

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

}  // namespace

void registerScanCommands(CommandTable& table) {
  table.background("scan", scan);
  table.background("scan-status", scanStatus);
  table.background("cancel-scan", cancelScan);
}

}  // namespace tavrin

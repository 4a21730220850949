// "scan", "scan-status", "cancel-scan": the folder scan for the page. The scan operation is
// not part of this build yet; the commands exist and say so.
#include "bridge/command_table.h"

namespace tavrin {
namespace {

// Arguments when wired: "paths" texts (absent: none), "metadata" and "tags" flags (absent:
// false), passed to the engine's scan for the page.
Json scan(const Services&, const Arguments&) { notYetProvided("照片扫描"); }

Json scanStatus(const Services&, const Arguments&) { notYetProvided("扫描进度"); }

Json cancelScan(const Services&, const Arguments&) { notYetProvided("停止扫描"); }

}  // namespace

void registerScanCommands(CommandTable& table) {
  table.background("scan", scan);
  table.background("scan-status", scanStatus);
  table.background("cancel-scan", cancelScan);
}

}  // namespace tavrin

// "data-folder", "clear-caches": what the data folder holds and the removal of its scan
// caches for 设置. Copy records stay: they name verified copies, and a re-import without them
// would hash every photo again.
#include "bridge/command_table.h"
#include "engine/records/data_folder.h"

namespace tavrin {
namespace {

Json usageReply(const Services& services) {
  const DataFolderUsage usage = dataFolderUsage(services.engine->store(), services.engine->cacheStore());
  return Json{{"path", services.engine->store()},     {"bytes", usage.total.bytes},
              {"files", usage.total.files},           {"cacheBytes", usage.scanCaches.bytes},
              {"cacheFiles", usage.scanCaches.files}, {"copyRecords", usage.copyRecords.files}};
}

Json dataFolder(const Services& services, const Arguments&) { return usageReply(services); }

Json clearCaches(const Services& services, const Arguments&) {
  const std::int64_t removed = forgetScanRecords(services.engine->cacheStore(), std::chrono::seconds(0));
  returnFreedMemory();
  Json reply = usageReply(services);
  reply["removed"] = removed;
  return reply;
}

}  // namespace

void registerDataFolderCommands(CommandTable& table) {
  table.background("data-folder", dataFolder);
  table.background("clear-caches", clearCaches);
}

}  // namespace tavrin

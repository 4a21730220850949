// "list-rows", "list-close": the photo lists a "scan" or "link" with "list" kept on the native
// side. Rows go out as one JSON text per page, made here on the command's own thread, so the
// window's thread only hands a text over and the page parses it.
#include "bridge/command_table.h"
#include "engine/base/error.h"

namespace tavrin {
namespace {

// Pages past this are cut: one reply stays small whatever the page asks.
constexpr std::size_t kMaxRowsPerPage = 5000;

Json listRows(const Services& services, const Arguments& arguments) {
  const PhotoLists::List list = services.lists->find(arguments.text("list").value_or(""));
  if (!list) throw Error::tavrin("照片列表已关闭，请重新扫描");
  const std::size_t offset = std::min(arguments.count("offset").value_or(0), list->size());
  const std::size_t limit = std::min(arguments.count("limit").value_or(kMaxRowsPerPage), kMaxRowsPerPage);
  const std::size_t end = offset + std::min(limit, list->size() - offset);
  Json rows = Json::array();
  for (std::size_t i = offset; i < end; ++i) rows.push_back(encode((*list)[i]));
  return dumpReplyJson(rows);
}

Json listClose(const Services& services, const Arguments& arguments) {
  const bool closed = services.lists->close(arguments.text("list").value_or(""));
  // No list left (the cards removed): the records kept for a quick rescan go too.
  if (closed && services.lists->empty()) {
    services.engine->forgetRecentScans();
    returnFreedMemory();
  }
  return closed;
}

}  // namespace

// The reply of a scan-family command asked for a kept list: its handle and row count.
Json keptListReply(const Services& services, std::vector<Photo> photos) {
  const std::size_t count = photos.size();
  return Json{{"list", services.lists->keep(std::move(photos))}, {"count", count}};
}

void registerPhotoListCommands(CommandTable& table) {
  table.background("list-rows", listRows);
  table.background("list-close", listClose);
}

}  // namespace tavrin

// Number lists and photo libraries: the saved history of number lists, the number-list text
// file, the index of linked libraries and linking a library.
#include "bridge/command_table.h"
#include "bridge/file_system.h"
#include "bridge/list_text.h"
#include "engine/error.h"

namespace tavrin {
namespace {

// Wiring: engine->numberHistory(), encoded.
Json numberHistory(const Services&, const Arguments&) { notYetProvided("选片名单记录"); }

// Wiring: "names" texts (absent: empty list) to engine->saveNumberList, encoded.
Json saveNumberList(const Services&, const Arguments&) { notYetProvided("选片名单记录"); }

// Wiring: "id" text (absent: empty text) to engine->removeNumberList, then true.
Json removeNumberList(const Services&, const Arguments&) { notYetProvided("选片名单记录"); }

Json text(const Services&, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw Error::tavrin("请选择名单");
  const std::optional<std::string> bytes = readFileUpTo(*path, kMaxListFileBytes);
  if (!bytes) throw Error::tavrin("名单过大，请选择小于 2MB 的 TXT");
  std::optional<std::string> decoded = decodeListText(*bytes);
  if (!decoded) throw Error::tavrin("请把名单另存为 UTF-8 文本");
  return std::move(*decoded);
}

// Wiring: engine->archives(), encoded.
Json archives(const Services&, const Arguments&) { notYetProvided("照片库记录"); }

// Wiring: "path" text (absent: empty text) to engine->removeArchive, then true.
Json removeArchive(const Services&, const Arguments&) { notYetProvided("照片库记录"); }

Json link(const Services&, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw Error::tavrin("请选择照片库");
  // Wiring: photos = engine->scanForUI({*path}, false, false); engine->saveArchive(*path,
  // photos.size()); reply encode(photos).
  notYetProvided("照片库扫描");
}

}  // namespace

void registerListCommands(CommandTable& table) {
  table.background("number-history", numberHistory);
  table.background("save-number-list", saveNumberList);
  table.background("remove-number-list", removeNumberList);
  table.background("text", text);
  table.background("archives", archives);
  table.background("remove-archive", removeArchive);
  table.background("link", link);
}

}  // namespace tavrin

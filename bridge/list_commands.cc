// Number lists and photo libraries: the saved history of number lists, the number-list text
// file, the index of linked libraries and linking a library.
#include "bridge/command_table.h"
#include "bridge/file_system.h"
#include "bridge/list_text.h"
#include "engine/base/error.h"

namespace tavrin {
namespace {

Json numberHistory(const Services& services, const Arguments&) { return encode(services.engine->numberHistory()); }

// Missing names reach the engine as an empty list instead of being refused here.
Json saveNumberList(const Services& services, const Arguments& arguments) {
  return encode(services.engine->saveNumberList(arguments.texts("names").value_or(std::vector<std::string>{})));
}

// The reply is true whenever the engine call returns, so it does not tell the page whether an
// entry had that id.
Json removeNumberList(const Services& services, const Arguments& arguments) {
  services.engine->removeNumberList(arguments.text("id").value_or(""));
  return true;
}

Json text(const Services&, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw Error::tavrin("请选择名单");
  const std::optional<std::string> bytes = readFileUpTo(*path, kMaxListFileBytes);
  if (!bytes) throw Error::tavrin("名单过大，请选择小于 2MB 的 TXT");
  // Decoding gives nothing when the bytes are well-formed neither as UTF-8 nor as UTF-16; the user
  // is then asked to save the file again.
  std::optional<std::string> decoded = decodeListText(*bytes);
  if (!decoded) throw Error::tavrin("请把名单另存为 UTF-8 文本");
  // The text turns into a Json on return, so without the explicit move it would be copied.
  return std::move(*decoded);
}

Json archives(const Services& services, const Arguments&) { return encode(services.engine->archives()); }

Json removeArchive(const Services& services, const Arguments& arguments) {
  services.engine->removeArchive(arguments.text("path").value_or(""));
  return true;
}

// Scans the folder, builds the reply and only then records the library with its photo count. With
// the list flag the reply holds a handle and a count; otherwise it carries every photo.
Json link(const Services& services, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.text("path");
  if (!path) throw Error::tavrin("请选择照片库");
  std::vector<Photo> photos = services.engine->scanForUI({*path}, false, false);
  // Taken before the reply, because keptListReply is given the photos by move.
  const auto count = static_cast<std::int64_t>(photos.size());
  // Made first: a scan that cannot be answered records nothing.
  Json reply = arguments.flag("list").value_or(false) ? keptListReply(services, std::move(photos)) : encode(photos);
  services.engine->saveArchive(*path, count);
  return reply;
}

}  // namespace

// These handlers take Services, as background commands do; one registered with main takes a
// MainContext instead.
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

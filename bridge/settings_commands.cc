// The settings commands: the page's preferences, the remembered import and export folders and
// the completion-sound switch, all kept in the user defaults and read afresh every time.
#include <array>
#include <string_view>

#include "bridge/command_table.h"
#include "bridge/completion_sound.h"
#include "bridge/file_system.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/unicode_text.h"
#include "engine/export/export_directory.h"

namespace tavrin {
namespace {

// savePreferences accepts these key names and refuses the rest. The array length must match the
// number of texts: a larger length would fill up with empty views, and the key "" would then be
// accepted.
constexpr std::array<std::string_view, 10> kPreferenceKeys = {
    "format", "mode", "limit", "size-mode", "edge", "width", "height", "folderName", "cardReminder", "cardAutoScan"};

// A missing entry, or one that is not an object, becomes {}, so the page gets an object from every
// command that reads through here.
Json storedObject(const Settings& settings, const char* key) { return settings.object(key).value_or(Json::object()); }

Json preferences(MainContext& context, const Arguments&) {
  return storedObject(*context.services.settings, "TavrinPreferences");
}

// All keys are checked before the write, so one unknown key leaves the stored preferences as they
// were. The new object replaces the whole entry: with "mode" and "edge" stored, saving only "edge"
// drops "mode". Only key names are checked here, not the types of their values.
Json savePreferences(MainContext& context, const Arguments& arguments) {
  std::optional<Json> values = arguments.object("values");
  if (!values) throw Error::tavrin("无效设置");
  for (const auto& [key, value] : values->items()) {
    bool known = false;
    for (std::string_view allowed : kPreferenceKeys) known = known || key == allowed;
    if (!known) throw Error::tavrin("无效设置字段");
  }
  context.services.settings->set("TavrinPreferences", std::move(*values));
  return true;
}

// Replies "" when no folder is stored or the stored value is not a text.
Json importRoot(MainContext& context, const Arguments&) {
  return context.services.settings->text("TavrinImportRoot").value_or("");
}

// The folder must exist at the moment it is saved. The standardized path is stored, while the
// reply repeats the path as the page sent it.
Json saveImportRoot(MainContext& context, const Arguments& arguments) {
  const std::optional<std::string> path = arguments.absolutePath("path");
  if (!path || !isFolder(*path)) throw Error::tavrin("请选择可用的导入总文件夹");
  context.services.settings->set("TavrinImportRoot", standardizedPath(*path));
  return *path;
}

Json backupRoot(MainContext& context, const Arguments&) {
  return context.services.settings->text("TavrinBackupRoot").value_or("");
}

// The empty text forgets the backup: the next import makes one copy.
Json saveBackupRoot(MainContext& context, const Arguments& arguments) {
  // A missing "path" does not compare equal to "", so it falls through to the error below instead
  // of forgetting the stored backup.
  if (arguments.text("path") == "") {
    context.services.settings->update([](Json& defaults) { defaults.erase("TavrinBackupRoot"); });
    return "";
  }
  const std::optional<std::string> path = arguments.absolutePath("path");
  if (!path || !isFolder(*path)) throw Error::tavrin("备份文件夹不存在或硬盘未连接，请重新选择");
  context.services.settings->set("TavrinBackupRoot", standardizedPath(*path));
  return *path;
}

Json importFolderNames(MainContext& context, const Arguments&) {
  return storedObject(*context.services.settings, "TavrinImportFolderNames");
}

// Refuses names that would act as a path ("..", or one with a slash) and names ending in a space
// or a dot.
bool validImportFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  // The length 12 is given explicitly because the set ends in a NUL, at which a view built from
  // the bare literal would stop. Adding a character means raising the number.
  if (name.find_first_of(std::string_view("\\/:*?\"<>|\n\r\0", 12)) != std::string::npos) return false;
  // The limit counts graphemes, not bytes: 100 Chinese characters pass although they take about
  // 300 bytes in UTF-8.
  return graphemeCount(name, 101) <= 100;
}

Json saveImportFolderName(MainContext& context, const Arguments& arguments) {
  const std::optional<std::string> kind = arguments.text("kind");
  const std::optional<std::string> name = arguments.text("name");
  if (!kind || (*kind != "RAW" && *kind != "JPG") || !name || !validImportFolderName(*name))
    throw Error::tavrin("请输入有效文件夹名称");
  // Reading and writing the names inside one update keeps the other kind: with a RAW name stored,
  // saving one for JPG leaves both.
  context.services.settings->update([&](Json& defaults) {
    Json names = textObjectAt(defaults, "TavrinImportFolderNames");
    names[*kind] = *name;
    defaults["TavrinImportFolderNames"] = std::move(names);
  });
  return true;
}

Json importRecent(MainContext& context, const Arguments&) {
  return storedObject(*context.services.settings, "TavrinImportRecent");
}

Json exportLocations(MainContext& context, const Arguments&) {
  return storedObject(*context.services.settings, "TavrinExportLocations");
}

// Maps the export folder derived from "root", and every given source path, to that folder. Entries
// for other paths stay, and a path already present gets the new folder. One empty or relative path
// refuses the whole request before anything is stored.
Json saveExportLocation(MainContext& context, const Arguments& arguments) {
  const std::optional<std::string> root = arguments.absolutePath("root");
  const std::optional<std::vector<std::string>> paths = arguments.texts("paths");
  bool valid = root && paths && !paths->empty();
  for (const std::string& path : paths.value_or(std::vector<std::string>{}))
    valid = valid && !path.empty() && path.front() == '/';
  if (!valid) throw Error::tavrin("请选择有效的本场文件夹");

  const std::string folder = exportDirectory(*root, std::nullopt);
  Json locations;
  context.services.settings->update([&](Json& defaults) {
    locations = textObjectAt(defaults, "TavrinExportLocations");
    // The export folder also maps to itself, so looking up that folder finds the same location as
    // looking up a source path.
    locations[folder] = folder;
    for (const std::string& path : *paths) locations[standardizedPath(path)] = folder;
    // Copied, not moved, because the same map is the reply after the update returns.
    defaults["TavrinExportLocations"] = locations;
  });
  return locations;
}

Json soundSetting(MainContext& context, const Arguments&) { return completionSoundEnabled(*context.services.settings); }

// A missing flag is an error here, not false, so a malformed message cannot switch the sound off.
Json setSoundSetting(MainContext& context, const Arguments& arguments) {
  const std::optional<bool> enabled = arguments.flag("enabled");
  if (!enabled) throw Error::tavrin("无效设置");
  context.services.settings->set("completionSoundEnabled", *enabled);
  return *enabled;
}

}  // namespace

// These handlers take a MainContext, which only the main thread may touch, so they are registered
// with main and not background.
void registerSettingsCommands(CommandTable& table) {
  table.main("preferences", preferences);
  table.main("save-preferences", savePreferences);
  table.main("import-root", importRoot);
  table.main("save-import-root", saveImportRoot);
  table.main("backup-root", backupRoot);
  table.main("save-backup-root", saveBackupRoot);
  table.main("import-folder-names", importFolderNames);
  table.main("save-import-folder-name", saveImportFolderName);
  table.main("import-recent", importRecent);
  table.main("export-locations", exportLocations);
  table.main("save-export-location", saveExportLocation);
  table.main("sound-setting", soundSetting);
  table.main("set-sound-setting", setSoundSetting);
}

}  // namespace tavrin

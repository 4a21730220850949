/*
 * Turns each read or write of a setting into a fresh pass over the file. Reads come down to
 * value(), which forgives a missing or broken file; the typed readers then check what it returns.
 * Writes come down to update(), which loads strictly, applies the caller's change and puts the
 * whole object back. Both take the same mutex, so a read cannot fall between the load and the
 * write of an update.
 */
#include "bridge/settings.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/user_folders.h"
#include "engine/records/record_json.h"

namespace tavrin {
namespace {

// One for the whole process: every Settings object of the same folder must exclude the others.
std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// The stored object. `strict`: a file that exists but cannot be read throws instead of
// reading as empty.
Json load(const std::string& path, bool strict) {
  std::string bytes;
  try {
    bytes = readWholeFile(path);
  } catch (const Error& error) {
    // For a write, only a missing file counts as empty, which is how the first write starts; a
    // failure such as EISDIR goes up before the stored values can be overwritten.
    if (!strict || (error.domain() == kPosixDomain && error.code() == ENOENT)) return Json::object();
    throw;
  }
  try {
    Json stored = parseJson(bytes);
    // Valid JSON of another kind, such as [1], falls through to the empty object.
    if (stored.is_object()) return stored;
  } catch (const Error&) {
    // Not JSON: there are no values to keep.
  }
  return Json::object();
}

}  // namespace

std::string defaultSettingsFolder() { return joinPath(xdgFolder("XDG_CONFIG_HOME", ".config"), "Tavrin"); }

Json textObjectAt(const Json& defaults, const std::string& key) {
  const auto stored = defaults.find(key);
  if (stored == defaults.end() || !stored->is_object()) return Json::object();
  // One non-text member drops the whole entry: {"a":"x","b":1} reads as {}.
  for (const auto& [name, value] : stored->items())
    if (!value.is_string()) return Json::object();
  return *stored;
}

Settings::Settings(std::string folder) : folder_(std::move(folder)) {}

std::string Settings::path() const { return joinPath(folder_, "defaults.json"); }

std::optional<Json> Settings::value(const std::string& key) const {
  Json stored;
  {
    // The lock covers the file read only; the lookup works on a private copy.
    std::lock_guard<std::mutex> guard(settingsMutex());
    stored = load(path(), false);
  }
  const auto found = stored.find(key);
  if (found == stored.end()) return std::nullopt;
  return std::move(*found);
}

std::optional<std::string> Settings::text(const std::string& key) const {
  std::optional<Json> stored = value(key);
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

std::optional<bool> Settings::flag(const std::string& key) const {
  std::optional<Json> stored = value(key);
  if (!stored || !stored->is_boolean()) return std::nullopt;
  return stored->get<bool>();
}

std::optional<Json> Settings::object(const std::string& key) const {
  std::optional<Json> stored = value(key);
  if (!stored || !stored->is_object()) return std::nullopt;
  return stored;
}

std::optional<std::map<std::string, std::string>> Settings::textMap(const std::string& key) const {
  std::optional<Json> stored = object(key);
  if (!stored) return std::nullopt;
  std::map<std::string, std::string> result;
  for (const auto& [name, element] : stored->items()) {
    if (!element.is_string()) return std::nullopt;
    result.emplace(name, element.get<std::string>());
  }
  return result;
}

void Settings::set(const std::string& key, Json value) {
  update([&](Json& defaults) { defaults[key] = std::move(value); });
}

void Settings::update(const std::function<void(Json& defaults)>& change) {
  // The mutex is not recursive: a Settings read made from change would lock it a second time on
  // the same thread.
  std::lock_guard<std::mutex> guard(settingsMutex());
  Json stored = load(path(), true);
  change(stored);
  // Serialising comes before the disk is touched: dump() throws on text that is not UTF-8, and the
  // stored file then stays as it was.
  std::string bytes;
  try {
    // Indented so that a person can read and mend the file.
    bytes = stored.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    throw Error::jsonMalformed(error.what());
  }
  createFolders(folder_);
  writeFileAtomically(path(), bytes);
}

}  // namespace tavrin

// The user defaults: one JSON object in FOLDER/defaults.json, keyed as the page's settings
// commands name them ("TavrinPreferences", "completionSoundEnabled", ...). Nothing is cached:
// every read reads the file afresh and every write replaces it atomically and durably. One
// process-wide mutex serialises each whole read-modify-write, so concurrent writers (main-
// thread settings commands and a background "start") never lose each other's keys; the later
// write of a key wins. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/records/json_fields.h"

namespace tavrin {

class Settings {
 public:
  // `folder` holds defaults.json; it is created by the first write.
  explicit Settings(std::string folder);

  const std::string& folder() const { return folder_; }
  std::string path() const;

  // The stored value, or nothing when the key is missing. A file that is missing, unreadable
  // or not a JSON object reads as no values at all.
  std::optional<Json> value(const std::string& key) const;
  // Typed reads: a value of another type counts as missing.
  std::optional<std::string> text(const std::string& key) const;
  std::optional<bool> flag(const std::string& key) const;
  std::optional<Json> object(const std::string& key) const;
  // An object whose values are all texts; any other value makes the whole entry missing.
  std::optional<std::map<std::string, std::string>> textMap(const std::string& key) const;

  // Stores `value` under `key`, keeping every other key. Throws Error when the file cannot be
  // written, or exists but cannot be read (so that values on a failing disk are not replaced
  // by an empty set); the stored file is unchanged then.
  void set(const std::string& key, Json value);
  // The same for a change of several keys at once; `change` runs under the mutex and must not
  // call back into Settings.
  void update(const std::function<void(Json& defaults)>& change);

 private:
  std::string folder_;
};

// For a change inside Settings::update: the entry at `key` when it is an object of texts,
// otherwise an empty object (a stored value of another shape counts as missing).
Json textObjectAt(const Json& defaults, const std::string& key);

// $XDG_CONFIG_HOME/Tavrin, or ~/.config/Tavrin.
std::string defaultSettingsFolder();

}  // namespace tavrin

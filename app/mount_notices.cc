/*
 * Passes mounted cards on to the page. A mount signal goes through the user's preferences and the
 * card test, then is either announced at once or queued until pageReady() empties the queue.
 */
#include "app/mount_notices.h"

#include <utility>

#include "app/mount_check.h"

namespace tavrin {

MountNotices::MountNotices(const Settings& settings, std::vector<std::string> declaredCards,
                           std::function<bool()> pageStarting, std::function<void(const std::string&)> announce)
    : settings_(settings),
      declaredCards_(std::move(declaredCards)),
      pageStarting_(std::move(pageStarting)),
      announce_(std::move(announce)) {}

// Only mounts added from here on are seen; volumes already mounted are not looked up.
void MountNotices::start() {
  monitor_ = GObjectRef<GVolumeMonitor>::adopt(g_volume_monitor_get());
  mountAdded_ = SignalConnection::connect<void(GVolumeMonitor*, GMount*)>(
      monitor_.get(), "mount-added", [this](GVolumeMonitor*, GMount* mount) { mounted(mount); });
}

void MountNotices::stop() {
  mountAdded_.disconnect();
  monitor_.reset();
  waiting_.clear();
}

void MountNotices::pageReady() {
  std::vector<std::string> waited;
  // The queue is emptied before announcing, so a card queued during the loop cannot disturb it.
  waited.swap(waiting_);
  for (const std::string& path : waited) announce_(path);
}

void MountNotices::mounted(GMount* mount) {
  const auto preferences = settings_.object("TavrinPreferences").value_or(Json::object());
  const auto isFalse = [&](const char* key) {
    // Only a stored false switches a preference off; a missing or non-boolean value counts as on.
    const auto value = preferences.find(key);
    return value != preferences.end() && value->is_boolean() && !value->get<bool>();
  };
  if (isFalse("cardReminder") && isFalse("cardAutoScan")) return;
  const auto path = cardVolumePath(mount, declaredCards_);
  if (!path) return;
  if (pageStarting_()) {
    waiting_.push_back(*path);
  } else {
    announce_(*path);
  }
}

}  // namespace tavrin

// Tells the page of camera cards as they are mounted, unless the user has switched off both
// the card reminder and the automatic scan. A card mounted while the page starts waits until
// it is ready. Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "app/object_ref.h"
#include "app/signal_connection.h"
#include "bridge/settings.h"

namespace tavrin {

class MountNotices {
 public:
  // `declaredCards` as cardVolumePath takes them; `pageStarting` says whether cards must wait;
  // `announce` tells the page of a card's root path.
  MountNotices(const Settings& settings, std::vector<std::string> declaredCards, std::function<bool()> pageStarting,
               std::function<void(const std::string& path)> announce);

  void start();
  // Ends the watch; cards still waiting are dropped.
  void stop();
  // The page is ready: the cards that waited are announced.
  void pageReady();

 private:
  void mounted(GMount* mount);

  const Settings& settings_;
  const std::vector<std::string> declaredCards_;
  const std::function<bool()> pageStarting_;
  const std::function<void(const std::string&)> announce_;
  GObjectRef<GVolumeMonitor> monitor_;
  SignalConnection mountAdded_;
  std::vector<std::string> waiting_;
};

}  // namespace tavrin

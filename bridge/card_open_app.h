// Card auto-open: registering the card-mount agent with the user's service manager (systemd
// user units) so that inserting a camera card opens the application. A path unit watches the
// mount roots and starts a oneshot service that runs `tavrin-mount-helper APPLICATION`.
// Main thread only: it blocks until the agent's priming run and each systemctl call end.
#pragma once

#include <string>

#include "bridge/settings.h"

namespace tavrin {

inline constexpr const char* kCardMountPathUnit = "studio.tavrin.card-mount.path";
inline constexpr const char* kCardMountServiceUnit = "studio.tavrin.card-mount.service";
inline constexpr const char* kCardOpenAppKey = "TavrinCardOpenApp";

// The program the agent starts; the agent is `tavrin-mount-helper` beside it.
std::string cardMountAgentPath(const std::string& applicationPath);

// $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
std::string userUnitFolder();

// The unit files' texts. The service runs the agent, holds 2 seconds (at most one run per
// 2 seconds) and runs it once more for a card whose mount finished after the first run saw
// its folder; the application it starts is left running when the service ends. The agent's
// data folder is fixed to `dataFolder`, so its runs and the priming run share one state file.
std::string cardMountPathUnitText();
std::string cardMountServiceUnitText(const std::string& agentPath, const std::string& applicationPath,
                                     const std::string& dataFolder);

// Registers (enabled) or removes (disabled) the agent's units, then stores `enabled` under
// "TavrinCardOpenApp". Enabling first removes a registration that exists, primes the agent
// (records the cards inserted now, so they open nothing later), writes the units atomically,
// and runs `systemctl --user daemon-reload` and `enable --now` of the path unit. Throws Error:
// "安装包缺少插卡启动组件" (domain "Tavrin", code 2) when the agent is missing or not
// executable, before anything is written; "无法更新插卡启动设置，请检查登录项权限" when
// systemctl exits with a failure; domain "POSIX" when the agent or systemctl cannot be
// started or a unit file cannot be written. A failed enabling leaves the setting unchanged.
// Disabling fails only when the setting cannot be stored.
void cardOpenApp(bool enabled, const std::string& applicationPath, Settings& settings);

}  // namespace tavrin

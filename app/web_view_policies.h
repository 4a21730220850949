// What the web view may do by itself: navigate inside the interface folder only, never open
// a window, and save the page's blob links (the sample list) where the save panel says.
// Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "app/alerts.h"
#include "app/gtk_host.h"
#include "app/status_report.h"

namespace tavrin {

// The web view's "decide-policy": true when decided, false to leave a response to WebKit.
// `folder` is the interface folder; without one, nothing is allowed.
bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      const std::optional<std::string>& folder);

// The network session's "download-started": asks for the destination and alerts of a failure.
// The host, the status report and the alerts must outlive the download.
void saveDownload(WebKitDownload* download, GtkHost& host, const StatusReport& status, Alerts& alerts);

}  // namespace tavrin

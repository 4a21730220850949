#include "app/web_view_policies.h"

#include <memory>

#include "app/navigation_policy.h"
#include "app/object_ref.h"
#include "app/signal_connection.h"

namespace tavrin {
namespace {

constexpr const char* kSavePanelTitle = "保存示例选片清单";

bool chooseDestination(WebKitDownload* download, const char* suggestedName, GtkHost& host, const StatusReport& status) {
  std::string name = suggestedName != nullptr ? suggestedName : "";
  name = name.substr(name.rfind('/') + 1);
  // Shared, as the panel's callback is copied; the download lives until the panel answers.
  const auto held = std::make_shared<GObjectRef<WebKitDownload>>(GObjectRef<WebKitDownload>::retain(download));
  status.report("panel", kSavePanelTitle);
  host.showSavePanel(kSavePanelTitle, SavePanelOptions{name, "text/csv"}, [held](std::optional<std::string> path) {
    if (path) {
      // The panel has asked about replacing an existing file.
      webkit_download_set_allow_overwrite(held->get(), TRUE);
      webkit_download_set_destination(held->get(), path->c_str());
    } else {
      webkit_download_cancel(held->get());
    }
  });
  return true;
}

}  // namespace

bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      const std::optional<std::string>& folder) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || uri[0] == '\0') {
    webkit_policy_decision_ignore(decision);
  } else if (g_str_has_prefix(uri, "blob:")) {
    // The page's sample list is offered as a blob link (in this window or a new one); any
    // other blob would leave the folder.
    webkit_policy_decision_download(decision);
  } else if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A new window is never opened, not even for a page of our own.
    webkit_policy_decision_ignore(decision);
  } else if (folder && navigationAllowed(uri, *folder)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

void saveDownload(WebKitDownload* download, GtkHost& host, const StatusReport& status, Alerts& alerts) {
  connectSignal<gboolean(WebKitDownload*, const char*)>(
      download, "decide-destination", [&host, &status](WebKitDownload* download, const char* name) -> gboolean {
        return chooseDestination(download, name, host, status);
      });
  connectSignal<void(WebKitDownload*, GError*)>(download, "failed", [&alerts](WebKitDownload*, GError* error) {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    alerts.show(kUnableTitle, std::string("清单保存失败：") + error->message, {"好"});
  });
}

}  // namespace tavrin

// The panels the page opens by itself: confirm() as an alert with 继续 and 取消, and a file
// input as the file chooser. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include "app/alerts.h"
#include "app/gtk_host.h"

namespace tavrin {

// The web view's "script-dialog": true when answered here (a confirm), false to leave the
// dialog to WebKit.
bool confirmScriptDialog(WebKitScriptDialog* dialog, Alerts& alerts);

// The web view's "run-file-chooser": always answered here.
bool chooseFiles(WebKitFileChooserRequest* request, GtkHost& host);

}  // namespace tavrin

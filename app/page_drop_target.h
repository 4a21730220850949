// Files dragged onto the window, handed to the page: the point (in page coordinates) while a
// drag of files hovers, its leaving, and the dropped files' paths. Caught before the web
// view's own drop handling. Main thread only.
#pragma once

#include <webkit/webkit.h>

namespace tavrin {

// The target lives as long as the view.
void attachDropTarget(WebKitWebView* view);

}  // namespace tavrin

// The web view that shows the interface: made with its settings, opened to WebDriver when the
// app runs under automation, and the small calls the pieces around it share. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "app/object_ref.h"

namespace tavrin {

// Before any thread starts: where the system has no GPU, the page paints on the processor
// rather than through an emulated GL.
void paintOnProcessorWithoutGpu();

// The web context of the interface's view: its page process hands memory back after a big card.
GObjectRef<WebKitWebContext> createWebContext();

// A view without back-forward gestures or windows opened by script, whose file URLs may read
// their folder (so the page's start-up errors keep their text).
GObjectRef<WebKitWebView> createWebView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                                        bool automation);

// Lets WebKitWebDriver drive the view `view` gives, rather than a new one of its own.
void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> view);

// Adds a script run at the start of every top-frame document.
void addStartScript(WebKitUserContentManager* contentManager, const std::string& source);

// Runs a script in the page without waiting for its result; nothing without a view.
void runPageScript(WebKitWebView* view, const std::string& script);

}  // namespace tavrin

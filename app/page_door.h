// The page's door to the bridge: the "native" script message handler with replies. Every
// message of the top frame carries the run's random token, which inner frames cannot know, so
// the bridge can refuse theirs; each answer resolves or rejects the page's promise, maybe
// after the message's signal has returned. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "app/object_ref.h"
#include "app/signal_connection.h"
#include "bridge/bridge.h"

namespace tavrin {

class PageDoor {
 public:
  explicit PageDoor(Bridge& bridge);
  PageDoor(const PageDoor&) = delete;
  PageDoor& operator=(const PageDoor&) = delete;

  // Opens the door in the pages of `contentManager`, before its web view is made.
  void open(WebKitUserContentManager* contentManager);
  // Messages sent after this go nowhere.
  void close();

 private:
  void receive(JSCValue* envelope, WebKitScriptMessageReply* reply);

  Bridge& bridge_;
  const std::string token_;
  GObjectRef<WebKitUserContentManager> contentManager_;
  SignalConnection messages_;
};

}  // namespace tavrin

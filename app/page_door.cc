#include "app/page_door.h"

#include <memory>
#include <optional>

#include "app/web_view_setup.h"
#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

constexpr const char* kHandlerName = "native";

struct ReplyCounting {
  static void ref(WebKitScriptMessageReply* reply) { webkit_script_message_reply_ref(reply); }
  static void unref(WebKitScriptMessageReply* reply) { webkit_script_message_reply_unref(reply); }
};

// Held until the bridge answers; shared, as the bridge's reply callback is copied.
struct PendingReply {
  GObjectRef<WebKitScriptMessageReply, ReplyCounting> reply;
  GObjectRef<JSCContext> context;
};

std::string randomToken() {
  gchar* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  return token;
}

// Wraps every message of the top frame with the run's token. The handler object's wrapper is
// recreated after garbage collection, so the patch goes on its prototype; inner frames have
// their own prototype, unpatched, and their messages arrive without the token.
std::string tokenScript(const std::string& token) {
  return "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.native;"
         "if(!h)return;var p=Object.getPrototypeOf(h);var post=p.postMessage;var t='" +
         token +
         "';Object.defineProperty(p,'postMessage',{value:function(m){return post.call(this,{token:t,message:m});},"
         "writable:false,configurable:false});})();";
}

// The JSON text of a JavaScript value, or nothing for undefined, functions and the like.
std::optional<Json> jsonOf(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return std::nullopt;
  gchar* text = jsc_value_to_json(value, 0);
  if (text == nullptr) return std::nullopt;
  Json json = Json::parse(text, nullptr, false);
  g_free(text);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

void answer(const PendingReply& pending, const Reply& reply) {
  if (!reply.ok()) {
    webkit_script_message_reply_return_error_message(pending.reply.get(), reply.error().c_str());
    return;
  }
  // A text goes over as it is: a page of rows is a JSON text the page parses, and no JSON of
  // it is made or read on this thread. Texts the JSON path would mend go the JSON path.
  const Json& result = reply.value();
  const std::string* plain = result.is_string() ? result.get_ptr<const std::string*>() : nullptr;
  if (plain != nullptr && plain->find('\0') == std::string::npos && isValidUtf8(*plain)) {
    const auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(pending.context.get(), plain->c_str()));
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
    return;
  }
  const std::string text = dumpReplyJson(result);
  const auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(pending.context.get(), text.c_str()));
  if (!value) {
    webkit_script_message_reply_return_error_message(pending.reply.get(), "内部错误");
    return;
  }
  webkit_script_message_reply_return_value(pending.reply.get(), value.get());
}

}  // namespace

PageDoor::PageDoor(Bridge& bridge) : bridge_(bridge), token_(randomToken()) {}

void PageDoor::open(WebKitUserContentManager* contentManager) {
  contentManager_ = GObjectRef<WebKitUserContentManager>::retain(contentManager);
  messages_ = SignalConnection::connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      contentManager, "script-message-with-reply-received::native",
      [this](WebKitUserContentManager*, JSCValue* envelope, WebKitScriptMessageReply* reply) -> gboolean {
        receive(envelope, reply);
        return TRUE;
      });
  webkit_user_content_manager_register_script_message_handler_with_reply(contentManager, kHandlerName, nullptr);
  addStartScript(contentManager, tokenScript(token_));
}

void PageDoor::close() {
  if (contentManager_)
    webkit_user_content_manager_unregister_script_message_handler(contentManager_.get(), kHandlerName, nullptr);
}

void PageDoor::receive(JSCValue* envelope, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(PendingReply{
      GObjectRef<WebKitScriptMessageReply, ReplyCounting>::retain(reply),
      GObjectRef<JSCContext>::retain(jsc_value_get_context(envelope)),
  });
  ScriptMessage message;
  message.mainFrame = false;
  if (jsc_value_is_object(envelope)) {
    const auto token = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(envelope, "token"));
    if (jsc_value_is_string(token.get())) {
      gchar* text = jsc_value_to_string(token.get());
      message.mainFrame = token_ == text;
      g_free(text);
    }
    const auto body = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(envelope, "message"));
    message.body = jsonOf(body.get()).value_or(Json());
  }
  bridge_.receive(message, [pending](Reply reply) { answer(*pending, reply); });
}

}  // namespace tavrin

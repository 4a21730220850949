// C++ functions as GObject signal handlers: one trampoline for every signal, the function
// kept with its connection and deleted when the connection goes. Main thread only.
#pragma once

#include <glib-object.h>

#include <functional>
#include <utility>

#include "app/object_ref.h"

namespace tavrin {
namespace internal {

template <typename Signature>
struct SignalHandler;

template <typename Return, typename... Args>
struct SignalHandler<Return(Args...)> {
  using Function = std::function<Return(Args...)>;
  static Return call(Args... args, gpointer data) { return (*static_cast<Function*>(data))(args...); }
  static void destroy(gpointer data, GClosure*) { delete static_cast<Function*>(data); }
};

}  // namespace internal

// `Signature` is the handler's C signature without the trailing user data, as the signal's
// documentation gives it: connectSignal<gboolean(GtkWindow*)>(window, "close-request", ...).
// Returns the handler's id.
template <typename Signature>
gulong connectSignal(gpointer instance, const char* signal, std::function<Signature> handler) {
  using Handler = internal::SignalHandler<Signature>;
  return g_signal_connect_data(instance, signal, G_CALLBACK(&Handler::call),
                               new typename Handler::Function(std::move(handler)), &Handler::destroy, GConnectFlags(0));
}

// A connection that ends with its holder or at disconnect(), for handlers that must stop
// before their object goes; it keeps the object alive until then. Move-only.
class SignalConnection {
 public:
  SignalConnection() = default;
  template <typename Signature>
  static SignalConnection connect(gpointer instance, const char* signal, std::function<Signature> handler) {
    SignalConnection connection;
    connection.instance_ = GObjectRef<GObject>::retain(G_OBJECT(instance));
    connection.id_ = connectSignal<Signature>(instance, signal, std::move(handler));
    return connection;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (id_ != 0) g_signal_handler_disconnect(instance_.get(), id_);
    id_ = 0;
    instance_.reset();
  }

 private:
  GObjectRef<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace tavrin

// An owning holder for one reference to a GObject, given back when the holder goes, so no
// path forgets an unref or gives one back twice. Move-only. The second parameter lets the
// WebKit types that count references with functions of their own (a script message reply, a
// script dialog) use the same holder. Main thread only, as the objects are.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tavrin {

struct GObjectCounting {
  static void ref(gpointer object) { g_object_ref(object); }
  static void unref(gpointer object) { g_object_unref(object); }
};

template <typename T, typename Counting = GObjectCounting>
class GObjectRef {
 public:
  GObjectRef() = default;
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~GObjectRef() { reset(); }

  // Takes over a reference the caller owns (a constructor's, or a call's transferred result).
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  // Takes a reference of its own to an object someone else holds.
  static GObjectRef retain(T* object) {
    if (object != nullptr) Counting::ref(object);
    return GObjectRef(object);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Gives the reference back now; the holder is empty after.
  void reset() { reset(nullptr); }

 private:
  explicit GObjectRef(T* object) : object_(object) {}
  void reset(T* object) {
    if (object_ != nullptr) Counting::unref(object_);
    object_ = object;
  }

  T* object_ = nullptr;
};

}  // namespace tavrin

// Ownership of libvips images and the clearing of its error buffer, shared by the adapters
// that call libvips. Thread-safe as libvips is: one Ref per thread.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <vips/vips.h>

#include <utility>

namespace tavrin {

// Owns one reference to a libvips image.
class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* image) : image_(image) {}
  ~VipsRef() { reset(); }
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  VipsRef(VipsRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  VipsRef& operator=(VipsRef&& other) noexcept {
    if (this != &other) {
      reset();
      image_ = std::exchange(other.image_, nullptr);
    }
    return *this;
  }

  VipsImage* get() const { return image_; }
  VipsImage* release() { return std::exchange(image_, nullptr); }
  // For a libvips call's output argument; drops what was held.
  VipsImage** out() {
    reset();
    return &image_;
  }
  explicit operator bool() const { return image_ != nullptr; }

 private:
  void reset() {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = nullptr;
  }
  VipsImage* image_ = nullptr;
};

// Every libvips failure leaves text in its process-wide error buffer; nobody reads it.
template <typename T>
T vipsFailed(T value) {
  vips_error_clear();
  return value;
}

}  // namespace tavrin

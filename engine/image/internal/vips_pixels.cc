// libvips behind the pixel layer: rendering by shrink-on-load, redrawing previews, wrapping
// LibRaw's pixels, JPEG encoding. libvips is started (and silenced) by startVips; failures leave
// text in its process-wide error buffer, cleared here and never read.
#include <vips/vips.h>

#include <utility>

#include "engine/image/image_pixels.h"
#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/pixel_adapters.h"
#include "engine/image/internal/vips_ref.h"

namespace tavrin {

struct ImagePixels::Held {
  explicit Held(VipsImage* made) : image(made) {}
  ~Held() { g_object_unref(image); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  VipsImage* image;
};

namespace {

using Ref = VipsRef;

// The pixels a JPEG holds: 8-bit sRGB or grey, transparency flattened onto white. Metadata goes
// in separately, so only the colour profile stays, and only where the pixels are still in its
// space.
bool jpegReady(VipsImage* in, Ref& result) {
  Ref flat;
  if (vips_image_hasalpha(in)) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    const int status = vips_flatten(in, flat.out(), "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (status != 0) return false;
    in = flat.get();
  }
  const VipsInterpretation space = vips_image_guess_interpretation(in);
  const bool grey = space == VIPS_INTERPRETATION_B_W || space == VIPS_INTERPRETATION_GREY16;
  const bool rgb = space == VIPS_INTERPRETATION_sRGB || space == VIPS_INTERPRETATION_RGB16;
  Ref converted;
  if (vips_colourspace(in, converted.out(), grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return false;
  Ref cast;
  if (vips_cast(converted.get(), cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return false;
  if (vips_copy(cast.get(), result.out(), nullptr) != 0) return false;
  for (const char* name : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME, VIPS_META_ORIENTATION})
    vips_image_remove(result.get(), name);
  if (!grey && !rgb) vips_image_remove(result.get(), VIPS_META_ICC_NAME);
  return true;
}

// Computes every pixel into memory, so that each encoding of the size search reuses them;
// or, not `atOnce`, keeps the pipeline for one encoding that decodes as it goes.
std::optional<ImagePixels> held(VipsImage* lazy, bool atOnce = true) {
  Ref ready;
  if (!jpegReady(lazy, ready)) return vipsFailed(std::nullopt);
  if (!atOnce) return ImagePixels(std::make_shared<const ImagePixels::Held>(ready.release()));
  VipsImage* memory = vips_image_copy_memory(ready.get());
  if (memory == nullptr) return vipsFailed(std::nullopt);
  return ImagePixels(std::make_shared<const ImagePixels::Held>(memory));
}

}  // namespace

ImagePixels::ImagePixels(std::shared_ptr<const Held> held) : held_(std::move(held)) {}
int ImagePixels::width() const { return vips_image_get_width(held_->image); }
int ImagePixels::height() const { return vips_image_get_height(held_->image); }

std::optional<ImagePixels> renderImage(const std::string& path, int longEdge, bool atOnce) {
  if (!startVips() || longEdge < 1) return std::nullopt;
  // A source, not a file name: libvips would read "name[options]" in a file name as options.
  VipsSource* source = vips_source_new_from_file(path.c_str());
  if (source == nullptr) return vipsFailed(std::nullopt);
  Ref thumbnail;
  const int status =
      vips_thumbnail_source(source, thumbnail.out(), longEdge, "height", longEdge, "size", VIPS_SIZE_DOWN, nullptr);
  std::optional<ImagePixels> pixels = status == 0 ? held(thumbnail.get(), atOnce) : vipsFailed(std::nullopt);
  g_object_unref(source);
  return pixels;
}

std::optional<ImagePixels> renderRaw(const std::string& path, int longEdge) {
  if (!startVips() || longEdge < 1) return std::nullopt;
  const std::optional<RawPixels> raw = decodeRawWithLibRaw(path, longEdge);
  if (!raw) return std::nullopt;
  Ref wrapped(vips_image_new_from_memory(raw->data, raw->size, raw->width, raw->height, raw->bands, VIPS_FORMAT_UCHAR));
  if (!wrapped) return vipsFailed(std::nullopt);
  Ref typed;
  const VipsInterpretation space = raw->bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (vips_copy(wrapped.get(), typed.out(), "interpretation", space, nullptr) != 0) return vipsFailed(std::nullopt);
  Ref scaled;
  if (vips_thumbnail_image(typed.get(), scaled.out(), longEdge, "height", longEdge, "size", VIPS_SIZE_DOWN, "no_rotate",
                           TRUE, nullptr) != 0)
    return vipsFailed(std::nullopt);
  // Copied out before `raw` releases LibRaw's buffer.
  return held(scaled.get());
}

std::optional<ImagePixels> redrawPreview(std::string_view jpeg, int orientation, int width, int height,
                                         PreviewStep& failedStep) {
  failedStep = PreviewStep::redraw;
  if (!startVips() || width < 1 || height < 1) return std::nullopt;
  if (orientation < 1 || orientation > 8) orientation = 1;
  // Scaled as stored, then turned: the preview's own orientation tag does not count.
  const bool quarterTurn = orientation >= 5;
  const int storedWidth = quarterTurn ? height : width;
  const int storedHeight = quarterTurn ? width : height;
  Ref scaled;
  if (vips_thumbnail_buffer(const_cast<char*>(jpeg.data()), jpeg.size(), scaled.out(), storedWidth, "height",
                            storedHeight, "size", VIPS_SIZE_FORCE, "no_rotate", TRUE, nullptr) != 0)
    return vipsFailed(std::nullopt);
  Ref tagged;
  if (vips_copy(scaled.get(), tagged.out(), nullptr) != 0) return vipsFailed(std::nullopt);
  vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, orientation);
  Ref upright;
  if (vips_autorot(tagged.get(), upright.out(), nullptr) != 0) return vipsFailed(std::nullopt);
  failedStep = PreviewStep::pixels;
  std::optional<ImagePixels> pixels = held(upright.get());
  if (pixels && (pixels->width() != width || pixels->height() != height)) return std::nullopt;
  return pixels;
}

std::optional<std::string> encodeJpeg(const ImagePixels& pixels, int quality) {
  if (!startVips()) return std::nullopt;
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(pixels.held().image, &buffer, &length, "Q", quality, nullptr) != 0)
    return vipsFailed(std::nullopt);
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace tavrin

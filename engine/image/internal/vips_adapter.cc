// libvips behind the image layer: decoding stored previews, turning them upright, thumbnails by
// shrink-on-load and JPEG encoding. libvips reports problems in its error buffer (cleared here)
// and through GLib's log under the "VIPS" domain (silenced here). Its operation cache is off:
// results are never reused, so a file changed on disk is always read afresh.
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/vips_ref.h"
#include "engine/image/thumbnail.h"

namespace tavrin {
namespace {

constexpr int kReencodeQuality = 95;

bool vipsReady = false;  // written once under startVips' once_flag

void silence(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

using Ref = VipsRef;

// 8-bit sRGB (or grey) without alpha: what a JPEG holds and a browser shows correctly.
bool toDisplayable(VipsImage* in, Ref& result) {
  Ref flat;
  if (vips_image_hasalpha(in)) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    const int status = vips_flatten(in, flat.out(), "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (status != 0) return false;
    in = flat.get();
  }
  const VipsInterpretation space = vips_image_guess_interpretation(in);
  const VipsInterpretation wanted = (space == VIPS_INTERPRETATION_B_W || space == VIPS_INTERPRETATION_GREY16)
                                        ? VIPS_INTERPRETATION_B_W
                                        : VIPS_INTERPRETATION_sRGB;
  Ref converted;
  if (vips_colourspace(in, converted.out(), wanted, nullptr) != 0) return false;
  return vips_cast(converted.get(), result.out(), VIPS_FORMAT_UCHAR, nullptr) == 0;
}

std::optional<std::string> encodeJpeg(VipsImage* image, int quality) {
  Ref displayable;
  if (!toDisplayable(image, displayable)) return std::nullopt;
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(displayable.get(), &buffer, &length, "Q", quality, "strip", TRUE, nullptr) != 0)
    return std::nullopt;
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

bool isJpeg(std::string_view bytes) { return bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF"; }

}  // namespace

bool startVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      silence, nullptr);
    if (VIPS_INIT("tavrin") != 0) return;
    vips_cache_set_max(0);
    vipsReady = true;
  });
  return vipsReady;
}

std::optional<CheckedPreview> checkPreviewWithVips(const StoredPreview& preview) {
  if (!startVips()) return std::nullopt;
  CheckedPreview checked;
  if (preview.format == StoredPreview::Format::pixels) {
    const std::size_t expected = std::size_t(std::max(preview.width, 0)) * std::size_t(std::max(preview.height, 0)) *
                                 std::size_t(std::max(preview.bands, 0));
    if (preview.width <= 0 || preview.height <= 0 || (preview.bands != 1 && preview.bands != 3) ||
        preview.bytes.size() != expected)
      return std::nullopt;
    Ref image(vips_image_new_from_memory_copy(preview.bytes.data(), preview.bytes.size(), preview.width, preview.height,
                                              preview.bands, VIPS_FORMAT_UCHAR));
    if (!image) return vipsFailed(std::nullopt);
    std::optional<std::string> jpeg = encodeJpeg(image.get(), kReencodeQuality);
    if (!jpeg) return vipsFailed(std::nullopt);
    checked.jpeg = std::move(*jpeg);
    checked.width = preview.width;
    checked.height = preview.height;
    return checked;
  }

  const std::string& bytes = preview.bytes;
  const bool jpeg = preview.format == StoredPreview::Format::jpeg && isJpeg(bytes);
  if (preview.format == StoredPreview::Format::jpeg && !jpeg) return std::nullopt;
  // A truncated preview is the remains of a file cut short, not a picture to show.
  Ref header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr));
  if (!header) return vipsFailed(std::nullopt);
  checked.width = vips_image_get_width(header.get());
  checked.height = vips_image_get_height(header.get());
  if (checked.width <= 0 || checked.height <= 0) return std::nullopt;

  // Decoding every pixel is the only proof the data is all there; a JPEG is decoded at an
  // eighth of its size, which still reads all of its compressed data.
  Ref decodable;
  if (jpeg) {
    decodable = Ref(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "shrink", 8, "fail_on",
                                               VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  } else {
    decodable =
        Ref(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr));
  }
  if (!decodable) return vipsFailed(std::nullopt);
  Ref decoded(vips_image_copy_memory(decodable.get()));
  if (!decoded) return vipsFailed(std::nullopt);
  if (jpeg) {
    checked.jpeg = bytes;
  } else {
    std::optional<std::string> encoded = encodeJpeg(decoded.get(), kReencodeQuality);
    if (!encoded) return vipsFailed(std::nullopt);
    checked.jpeg = std::move(*encoded);
  }
  return checked;
}

std::optional<std::string> uprightJpegWithVips(std::string_view jpeg, int orientation, int quality) {
  if (!startVips()) return std::nullopt;
  Ref loaded(vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr));
  if (!loaded) return vipsFailed(std::nullopt);
  // autorot reads the orientation from the image's metadata: put ours there, on a copy.
  Ref tagged;
  if (vips_copy(loaded.get(), tagged.out(), nullptr) != 0) return vipsFailed(std::nullopt);
  vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, (orientation >= 1 && orientation <= 8) ? orientation : 1);
  Ref upright;
  if (vips_autorot(tagged.get(), upright.out(), nullptr) != 0) return vipsFailed(std::nullopt);
  std::optional<std::string> encoded = encodeJpeg(upright.get(), quality);
  if (!encoded) return vipsFailed(std::nullopt);
  return encoded;
}

Thumbnail renderThumbnail(const std::string& path, int longestSide, int quality) {
  Thumbnail result;
  if (!startVips()) return result;
  // Read through a descriptor: libvips would take "name[options]" in a file name as options.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return result;
  {
    VipsSource* source = vips_source_new_from_descriptor(descriptor);
    if (source != nullptr) {
      Ref thumbnail;
      const int status = vips_thumbnail_source(source, thumbnail.out(), longestSide, "height", longestSide, "size",
                                               VIPS_SIZE_DOWN, nullptr);
      Ref decoded;
      if (status == 0) decoded = Ref(vips_image_copy_memory(thumbnail.get()));
      if (decoded) {
        result.rendered = true;
        result.jpeg = encodeJpeg(decoded.get(), quality);
      }
      g_object_unref(source);
    }
  }
  ::close(descriptor);
  if (!result.jpeg) vips_error_clear();
  return result;
}

std::optional<DecodedSize> decodedJpegSize(std::string_view bytes) {
  if (!startVips()) return std::nullopt;
  Ref image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr));
  Ref memory;
  if (image) memory = Ref(vips_image_copy_memory(image.get()));
  if (!memory) {
    vips_error_clear();
    return std::nullopt;
  }
  return DecodedSize{vips_image_get_width(memory.get()), vips_image_get_height(memory.get())};
}

}  // namespace tavrin

/*
 * Picks the first stored preview that passes the libvips check and reports its display size with
 * the photo's orientation. Exceptions from the image layers end here as an absent result, which
 * keeps the header's promise.
 */
#include "engine/image/embedded_preview.h"

#include <utility>

#include "engine/image/internal/image_adapters.h"

namespace tavrin {

std::optional<EmbeddedPreview> embeddedPreview(const std::string& path) {
  try {
    const std::optional<ImageFile> image = ImageFile::open(path);
    if (!image) return std::nullopt;
    return embeddedPreview(*image);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<EmbeddedPreview> embeddedPreview(const ImageFile& image) {
  try {
    int orientation = 1;
    if (image.properties() && image.properties()->orientation) orientation = *image.properties()->orientation;
    // Largest first; a preview cut short or not decodable gives way to the next one.
    for (const StoredPreview& stored : image.storedPreviews()) {
      std::optional<CheckedPreview> checked = checkPreviewWithVips(stored);
      if (!checked) continue;
      // Orientations 5 to 8 include a quarter turn: a stored 160x120 preview with orientation 6 is
      // reported as 120x160, while its bytes stay unturned.
      const bool turned = orientation >= 5;
      return EmbeddedPreview{std::move(checked->jpeg), turned ? checked->height : checked->width,
                             turned ? checked->width : checked->height, orientation};
    }
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<std::string> uprightPreviewJpeg(const EmbeddedPreview& preview, int quality) {
  try {
    return uprightJpegWithVips(preview.jpeg, preview.orientation, quality);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavrin

// Pixels for making new JPEG files, in place of a platform image facility: the full image of a
// file rendered at a long edge (libvips with shrink-on-load; LibRaw for RAW data), a stored
// preview redrawn, JPEG encoding, and the metadata a new JPEG takes over from its source.
// Nothing the libraries throw or print escapes this layer.
// Thread contract: any number of calls may run on different threads at once; an ImagePixels or
// CarriedMetadata may be shared between threads (they never change after they are made).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/image/image_file.h"

namespace tavrin {

// Decoded, upright, 8-bit pixels held in memory (sRGB or grey, no alpha; an embedded colour
// profile stays attached), ready for the JPEG encoder.
class ImagePixels {
 public:
  struct Held;  // defined by the libvips adapter
  explicit ImagePixels(std::shared_ptr<const Held> held);

  int width() const;
  int height() const;
  const Held& held() const { return *held_; }

 private:
  std::shared_ptr<const Held> held_;
};

// The size at which LibRaw renders a RAW file's data, before the orientation is applied, and
// that orientation (1, 3, 6 or 8). Absent when LibRaw does not take the file for RAW data.
struct RawGeometry {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int orientation = 1;
};
std::optional<RawGeometry> rawGeometry(const std::string& path);

// The file's full image turned upright by its orientation and scaled so that its longest side is
// `longEdge` (never enlarged), decoded at a reduced size where the format allows. Absent when
// the file cannot be rendered. `atOnce`: every pixel is decoded now, into memory, for encodings
// that repeat; otherwise the file is decoded while the one encoding runs (a decoding failure
// then shows as an encoding failure).
std::optional<ImagePixels> renderImage(const std::string& path, int longEdge, bool atOnce = true);
// The same from the RAW data: demosaicked by LibRaw (at half size when that still covers
// `longEdge`), turned upright, scaled. Absent when LibRaw cannot decode the data.
std::optional<ImagePixels> renderRaw(const std::string& path, int longEdge);

// A stored preview (JPEG bytes, oriented by `orientation` rather than by any tag inside them)
// decoded, turned upright and redrawn at exactly `width` × `height`. On failure, `failedStep`
// says whether the redraw could not be set up (`redraw`) or gave no pixels (`pixels`).
enum class PreviewStep { redraw, pixels };
std::optional<ImagePixels> redrawPreview(std::string_view jpeg, int orientation, int width, int height,
                                         PreviewStep& failedStep);

// The pixels as a baseline JPEG at the encoder's quality 1-100, carrying their colour profile
// and no other metadata. Absent when encoding fails.
std::optional<std::string> encodeJpeg(const ImagePixels& pixels, int quality);

// The metadata of a source image that a JPEG made from it keeps: EXIF (less the parts that
// describe the stored image data or its thumbnail), XMP and IPTC as exiv2 reads them; when
// exiv2 reads none, the capture texts another library found (`fallback`).
class CarriedMetadata {
 public:
  struct Held;  // defined by the exiv2 adapter
  static CarriedMetadata read(const std::string& path, const std::optional<ImageProperties>& fallback);

  // Replaces the metadata of `jpeg` with this, marked upright (orientation 1) and of the given
  // pixel size. False when the JPEG cannot be rewritten; `jpeg` is then unchanged.
  bool writeInto(std::string& jpeg, int width, int height) const;

 private:
  explicit CarriedMetadata(std::shared_ptr<const Held> held) : held_(std::move(held)) {}
  std::shared_ptr<const Held> held_;
};

// The largest image size the file's EXIF declares for any of its images (TIFF-based RAW files
// hold the RAW data's size in a sub-IFD, while the first IFD describes a small preview).
// Absent when exiv2 reads no such size.
struct DeclaredSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
std::optional<DeclaredSize> largestDeclaredSize(const std::string& path);

// The bytes read back as a complete JPEG whose metadata and pixel size can be read.
bool jpegReadsBack(std::string_view jpeg);

}  // namespace tavrin

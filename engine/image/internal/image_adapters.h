// Private to the image layer: the adapters behind ImageFile. Each catches everything its library
// throws and silences what it prints. Thread-safe.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image/image_file.h"

namespace tavrin {

// Sets exiv2 up once for the process (quiet, BMFF on, XMP toolkit locked); every use of exiv2
// calls it first.
void startExiv2();

// Holds exiv2's process-wide lock for exiv2 work done outside exiv2_adapter.cc. Every exiv2 call
// that may decode XMP (opening and reading an image, writing its metadata) holds it.
[[nodiscard]] std::unique_lock<std::mutex> lockExiv2();

// exiv2: nullptr when it does not recognise the file; a source without properties when it
// recognises the file but cannot read its metadata.
std::unique_ptr<ImageFile::Source> openWithExiv2(const std::string& path);
// exiv2's XMP parser on a stand-alone packet.
std::optional<XmpMetadata> parseXmpWithExiv2(std::string_view packet);

// The XMP packet embedded in a JPEG, decoded as exiv2 decodes it (by the direct XMP reader
// when it takes the packet, else by exiv2), by the rule exiv2's JPEG reader has: an
// empty packet is not decoded, one that does not parse decodes to nothing, and `xmp` is present
// only when the decoded set is not empty. `failed`: exiv2 threw, which fails its reading of the
// whole file.
struct EmbeddedXmp {
  bool failed = false;
  std::optional<XmpMetadata> xmp;
};
EmbeddedXmp decodeEmbeddedXmp(std::string_view packet);

// The EXIF orientation of an image held in memory, as exiv2 reads it: 1 when it has none or it
// is not a number, any number otherwise; absent when exiv2 cannot read the bytes as an image.
std::optional<long> exifOrientationWithExiv2(std::string_view bytes);

// The direct JPEG reader: the header of a file that begins with a JPEG start-of-image, read with
// plain I/O and without exiv2, as a source equal to what openWithExiv2 gives for the same file
// (its previews are read through exiv2 when asked). nullptr (decline) for anything unusual, from
// a malformed segment to an unexpected TIFF value type, so that exiv2 reads such files.
std::unique_ptr<ImageFile::Source> openJpegDirectly(const std::string& path);

// The type of every source LibRaw opens.
inline constexpr const char* kLibRawType = "image/x-raw";

// LibRaw: nullptr unless it identifies the file as a RAW image.
std::unique_ptr<ImageFile::Source> openWithLibRaw(const std::string& path);
// LibRaw's thumbnail of a RAW file (unpacked without the RAW data); empty when it has none.
std::vector<StoredPreview> thumbnailWithLibRaw(const std::string& path);

// libvips, started once for the process (VIPS_INIT, no operation cache, its log silenced).
// False when it could not start; every vips call below then fails.
bool startVips();

// A stored preview that decodes completely (a truncated one does not), with its stored size
// and its bytes as JPEG: the stored bytes when they are JPEG, else the pixels encoded at
// quality 95.
struct CheckedPreview {
  std::string jpeg;
  int width = 0;
  int height = 0;
};
std::optional<CheckedPreview> checkPreviewWithVips(const StoredPreview& preview);

// The JPEG decoded, turned upright by the EXIF orientation (1-8; any orientation recorded in
// the bytes is ignored), in sRGB, encoded at quality 1-100 without metadata.
std::optional<std::string> uprightJpegWithVips(std::string_view jpeg, int orientation, int quality);

// renderThumbnail and decodedJpegSize (engine/image/thumbnail.h) are libvips' too
// (vips_adapter.cc).

// The EXIF orientation for LibRaw's flip code; absent for codes it does not use.
std::optional<int> orientationOfFlip(int flip);

// Library texts as UTF-8: valid UTF-8 stays as it is, anything else is read as Latin-1.
std::string utf8FromLibraryText(std::string_view bytes);

}  // namespace tavrin

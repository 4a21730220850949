// The engine's one door to image files, in place of a platform image facility: exiv2 reads the
// EXIF, TIFF and XMP properties of every format it knows; a direct reader takes them from
// ordinary JPEG headers without it (with the same result); LibRaw stands in for RAW formats
// exiv2 cannot read. Nothing the libraries throw or print escapes this layer. Pixels are never decoded
// here.
// Thread contract: any number of files may be opened and read on different threads at once; one
// ImageFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The property map of an image's first image. A text field is present only where the file holds
// the tag as text; texts are UTF-8 (bytes that are not are read as Latin-1).
struct ImageProperties {
  std::optional<std::string> dateTimeOriginal;  // EXIF DateTimeOriginal, as stored
  std::optional<std::string> bodySerialNumber;  // EXIF BodySerialNumber
  std::optional<std::string> model;             // TIFF Model
  std::optional<int> orientation;               // EXIF/TIFF orientation, 1 to 8
  std::optional<std::int64_t> pixelWidth;
  std::optional<std::int64_t> pixelHeight;
};

// One XMP metadata set: its simple text properties by path, such as "xmp:Rating" (the prefix
// is the standard one of the namespace, whatever prefix the file used). A set read by the direct
// XMP reader (most packets) holds only the top-level simple properties of the xmp namespace
// (xmp:Rating, xmp:Label, ...), the only ones the engine reads; one read by exiv2 holds every
// namespace's.
class XmpMetadata {
 public:
  explicit XmpMetadata(std::map<std::string, std::string, std::less<>> texts) : texts_(std::move(texts)) {}

  // A stand-alone XMP packet such as a sidecar file; absent when the bytes are not XMP.
  static std::optional<XmpMetadata> parse(std::string_view packet);

  // The text value at the path; absent when missing or not a simple text (an array, a struct).
  std::optional<std::string> text(std::string_view path) const;
  // Every simple text value by path.
  const std::map<std::string, std::string, std::less<>>& texts() const { return texts_; }

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

// An image the camera stored in the file beside the main one (a preview or a thumbnail), as the
// library hands it over: encoded bytes, or 8-bit pixels.
struct StoredPreview {
  enum class Format { jpeg, tiff, pixels };
  Format format = Format::jpeg;
  std::string bytes;  // the JPEG or TIFF file; for pixels, rows of `bands` bytes per pixel
  int width = 0;      // as the library reports it (not yet checked against the data)
  int height = 0;
  int bands = 0;  // pixels only: 1 (grey) or 3 (RGB)
};

class ImageFile {
 public:
  // What an image library found in a file; defined by the adapters.
  struct Source {
    virtual ~Source() = default;
    // The stored previews of the first image, largest first; empty when the library finds none.
    virtual std::vector<StoredPreview> previews() { return {}; }
    std::string path;
    std::string type;  // e.g. "image/jpeg", "image/x-canon-cr2"; never empty
    std::optional<ImageProperties> properties;
    std::optional<XmpMetadata> xmp;
  };

  // Absent when no library recognises the file (or it cannot be read at all). A file that is
  // recognised but whose metadata cannot be read opens with absent properties.
  static std::optional<ImageFile> open(const std::string& path);

  explicit ImageFile(std::unique_ptr<Source> source) : source_(std::move(source)) {}

  // The image's type identifier.
  const std::string& type() const { return source_->type; }
  // Absent: the file opened but yields no property map.
  const std::optional<ImageProperties>& properties() const { return source_->properties; }
  // The XMP metadata of the first image; absent when it has none or it does not parse.
  const std::optional<XmpMetadata>& xmp() const { return source_->xmp; }
  const std::string& path() const { return source_->path; }

  // The previews the camera stored for the first image, largest first: exiv2's list, else
  // LibRaw's thumbnail. Reads the file again; never decodes RAW data; empty when there are none
  // or they cannot be read.
  std::vector<StoredPreview> storedPreviews() const;

 private:
  std::unique_ptr<Source> source_;
};

// Test seams: how many times ImageFile::open was called in this process, and a function called
// (on the opening thread, before any library work) with the path of every open.
std::uint64_t imageOpenCount();
void setImageOpenObserver(std::function<void(const std::string& path)> observer);

}  // namespace tavrin

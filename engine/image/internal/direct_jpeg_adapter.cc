// The direct JPEG reader behind ImageFile. Most photos are JPEGs, and exiv2 reads each one under
// its process-wide lock and expands its maker notes; this reader takes the header with a few
// plain reads, finds the segments as exiv2's JPEG reader does and reads only the TIFF tags the
// properties need. Only the embedded XMP goes through exiv2, so that its texts stay exiv2's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/jpeg_header.h"
#include "engine/image/internal/tiff_tags.h"

namespace tavrin {
namespace {

constexpr std::size_t kFirstRead = 64 * 1024;
// Far above any camera's header (the Exif segment alone is at most 64 KB); a file whose scan
// starts later is left to exiv2.
constexpr std::size_t kMostHeaderBytes = 4 * 1024 * 1024;

// Appends up to `count` bytes of the file; false on a read error. Sets `ended` at its end.
bool readMore(const FileDescriptor& file, std::string& bytes, std::size_t count, bool& ended) {
  const std::size_t had = bytes.size();
  bytes.resize(had + count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = readOnce(file.get(), bytes.data() + had + filled, count - filled);
    if (got < 0) return false;
    if (got == 0) {
      ended = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(had + filled);
  return true;
}

// What exiv2 would list for the file is read from it again when asked.
struct DirectJpegSource : ImageFile::Source {
  std::vector<StoredPreview> previews() override {
    std::unique_ptr<ImageFile::Source> opened = openWithExiv2(path);
    if (!opened) return {};
    return opened->previews();
  }
};

std::unique_ptr<ImageFile::Source> sourceOf(const std::string& path, const JpegHeader& header) {
  auto source = std::make_unique<DirectJpegSource>();
  source->path = path;
  source->type = "image/jpeg";
  ImageProperties properties;
  if (header.tiff) {
    const std::optional<TiffTags> tags = readTiffTags(*header.tiff);
    if (!tags) return nullptr;
    if (tags->model) properties.model = utf8FromLibraryText(*tags->model);
    if (tags->dateTimeOriginal) properties.dateTimeOriginal = utf8FromLibraryText(*tags->dateTimeOriginal);
    if (tags->bodySerialNumber) properties.bodySerialNumber = utf8FromLibraryText(*tags->bodySerialNumber);
    if (tags->orientation && *tags->orientation >= 1 && *tags->orientation <= 8)
      properties.orientation = static_cast<int>(*tags->orientation);
  }
  if (header.pixelWidth > 0) properties.pixelWidth = header.pixelWidth;
  if (header.pixelHeight > 0) properties.pixelHeight = header.pixelHeight;
  source->properties = properties;
  if (header.xmpPacket) {
    EmbeddedXmp xmp = decodeEmbeddedXmp(*header.xmpPacket);
    if (xmp.failed) return nullptr;
    source->xmp = std::move(xmp.xmp);
  }
  return source;
}

}  // namespace

std::unique_ptr<ImageFile::Source> openJpegDirectly(const std::string& path) {
  try {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) return nullptr;
    std::string bytes;
    bool ended = false;
    if (!readMore(file, bytes, kFirstRead, ended)) return nullptr;
    for (;;) {
      const JpegHeaderScan scan = scanJpegHeader(bytes);
      if (scan.status == JpegHeaderStatus::complete) return sourceOf(path, scan.header);
      if (scan.status == JpegHeaderStatus::unusual || ended || bytes.size() >= kMostHeaderBytes) return nullptr;
      if (!readMore(file, bytes, std::min(bytes.size(), kMostHeaderBytes - bytes.size()), ended)) return nullptr;
    }
  } catch (...) {
    // Out of memory, or anything else: exiv2 gets its turn.
    return nullptr;
  }
}

}  // namespace tavrin

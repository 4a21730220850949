#include "engine/image/image_file.h"

#include <unicode/utf8.h>

#include <atomic>
#include <mutex>

#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/xmp_packet.h"

namespace tavrin {
namespace {

std::atomic<std::uint64_t> openCount{0};
std::mutex observerLock;
std::function<void(const std::string&)> openObserver;  // guarded by observerLock

// A format's signature with nothing behind it (a JPEG's start and end markers and no frame, a
// few bytes left on a card): read cleanly, yet no size, no capture text, no XMP. No image.
bool holdsNothing(const ImageFile::Source& source) {
  if (!source.properties || source.xmp) return false;
  const ImageProperties& p = *source.properties;
  return !p.pixelWidth && !p.pixelHeight && !p.model && !p.dateTimeOriginal && !p.bodySerialNumber && !p.orientation;
}

}  // namespace

std::uint64_t imageOpenCount() { return openCount.load(); }

void setImageOpenObserver(std::function<void(const std::string& path)> observer) {
  std::lock_guard<std::mutex> guard(observerLock);
  openObserver = std::move(observer);
}

std::optional<ImageFile> ImageFile::open(const std::string& path) {
  ++openCount;
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> guard(observerLock);
    observer = openObserver;
  }
  if (observer) observer(path);

  // Most photos are JPEGs with an ordinary header; exiv2 reads the others.
  std::unique_ptr<Source> chosen = openJpegDirectly(path);
  if (!chosen) chosen = openWithExiv2(path);
  if (chosen && holdsNothing(*chosen)) chosen.reset();
  // exiv2 does not know every RAW format, nor read every RAW file it knows (older exiv2 lacks
  // newer cameras); LibRaw identifies those.
  if (!chosen || !chosen->properties) {
    if (std::unique_ptr<Source> raw = openWithLibRaw(path)) chosen = std::move(raw);
  }
  if (!chosen) return std::nullopt;
  chosen->path = path;
  return ImageFile(std::move(chosen));
}

std::vector<StoredPreview> ImageFile::storedPreviews() const {
  std::vector<StoredPreview> previews = source_->previews();
  // LibRaw finds thumbnails in formats exiv2 does not list (CR3 and MRW among them).
  if (previews.empty() && source_->type != kLibRawType) previews = thumbnailWithLibRaw(source_->path);
  return previews;
}

std::optional<XmpMetadata> XmpMetadata::parse(std::string_view packet) {
  // Ordinary packets need neither exiv2 nor its lock. The reader declines blank bytes, which
  // exiv2's adapter then calls not XMP (setting exiv2 up on the way, as callers expect).
  if (std::optional<XmpPacketReading> direct = readXmpPacket(packet)) return XmpMetadata(std::move(direct->texts));
  return parseXmpWithExiv2(packet);
}

std::optional<std::string> XmpMetadata::text(std::string_view path) const {
  const auto found = texts_.find(path);
  if (found == texts_.end()) return std::nullopt;
  return found->second;
}

std::string utf8FromLibraryText(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  bool valid = true;
  for (int32_t i = 0; i < length && valid;) {
    UChar32 c;
    U8_NEXT(data, i, length, c);
    valid = c >= 0;
  }
  if (valid) return std::string(bytes);
  std::string converted;
  converted.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      converted += static_cast<char>(c);
    } else {
      converted += static_cast<char>(0xC0 | (c >> 6));
      converted += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return converted;
}

}  // namespace tavrin

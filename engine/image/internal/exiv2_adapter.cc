// exiv2 behind the image layer. exiv2 0.27 reports problems through its LogMsg handler (silenced
// here) and by throwing (caught here); its XMP toolkit must be initialised once, with a lock,
// before threads use it, and its BMFF support (CR3) must be switched on.
// The toolkit's lock covers namespace registration only: two XMP decodes at once fail at random
// (measured: about 3 in 100 with two threads). So every exiv2 call here, readMetadata included
// (it decodes embedded XMP), holds `exiv2Lock`; exiv2 work is one file at a time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/xmp_packet.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2's auto_ptr in its interface

namespace tavrin {
namespace {

std::recursive_mutex xmpToolkitLock;
std::mutex exiv2Lock;

void lockXmpToolkit(void* data, bool lock) {
  auto* mutex = static_cast<std::recursive_mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

}  // namespace

void startExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
    Exiv2::enableBMFF(true);
    Exiv2::XmpParser::initialize(lockXmpToolkit, &xmpToolkitLock);
  });
}

std::unique_lock<std::mutex> lockExiv2() { return std::unique_lock<std::mutex>(exiv2Lock); }

namespace {

std::optional<std::string> asciiTag(const Exiv2::ExifData& exif, const char* key) {
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  if (found == exif.end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
  return utf8FromLibraryText(found->toString());
}

ImageProperties propertiesOf(const Exiv2::Image& image) {
  const Exiv2::ExifData& exif = image.exifData();
  ImageProperties properties;
  properties.dateTimeOriginal = asciiTag(exif, "Exif.Photo.DateTimeOriginal");
  properties.bodySerialNumber = asciiTag(exif, "Exif.Photo.BodySerialNumber");
  properties.model = asciiTag(exif, "Exif.Image.Model");
  if (const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
      found != exif.end() && found->count() > 0) {
    const long value = found->toLong(0);
    if (value >= 1 && value <= 8) properties.orientation = static_cast<int>(value);
  }
  if (image.pixelWidth() > 0) properties.pixelWidth = image.pixelWidth();
  if (image.pixelHeight() > 0) properties.pixelHeight = image.pixelHeight();
  return properties;
}

bool isNumericType(Exiv2::TypeId type) {
  switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      return true;
    default:
      return false;
  }
}

XmpMetadata xmpOf(const Exiv2::XmpData& xmp) {
  std::map<std::string, std::string, std::less<>> texts;
  for (const Exiv2::Xmpdatum& datum : xmp) {
    if (datum.typeId() != Exiv2::xmpText) continue;
    texts.emplace(datum.groupName() + ":" + datum.tagName(), datum.toString());
  }
  return XmpMetadata(std::move(texts));
}

// exiv2 found the format's signature and no segment after it (a JPEG's start marker and the
// end of the file): the file holds no image. A file cut inside a segment still opens, without
// properties.
bool onlyItsSignature(const Exiv2::AnyError& error, Exiv2::Image& image) {
  return error.code() == Exiv2::kerNotAJpeg && image.exifData().empty() && image.xmpData().empty() &&
         image.iptcData().empty() && image.comment().empty() && !image.iccProfileDefined();
}

// Keeps the opened image so that its previews can be read later without parsing it again.
struct Exiv2Source : ImageFile::Source {
  explicit Exiv2Source(Exiv2::Image::AutoPtr opened) : image(std::move(opened)) {}

  std::vector<StoredPreview> previews() override {
    std::vector<StoredPreview> found;
    if (!properties) return found;
    try {
      const Exiv2::PreviewManager manager(*image);
      Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
      std::stable_sort(list.begin(), list.end(),
                       [](const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
                         return std::uint64_t{a.width_} * a.height_ > std::uint64_t{b.width_} * b.height_;
                       });
      for (const Exiv2::PreviewProperties& entry : list) {
        try {
          const Exiv2::PreviewImage stored = manager.getPreviewImage(entry);
          if (stored.size() == 0) continue;
          StoredPreview preview;
          if (stored.mimeType() == "image/jpeg") {
            preview.format = StoredPreview::Format::jpeg;
          } else if (stored.mimeType() == "image/tiff") {
            preview.format = StoredPreview::Format::tiff;
          } else {
            continue;
          }
          preview.bytes.assign(reinterpret_cast<const char*>(stored.pData()), stored.size());
          preview.width = static_cast<int>(stored.width());
          preview.height = static_cast<int>(stored.height());
          found.push_back(std::move(preview));
        } catch (...) {
          // One unreadable preview does not hide the others.
        }
      }
    } catch (...) {
    }
    return found;
  }

  Exiv2::Image::AutoPtr image;
};

}  // namespace

std::unique_ptr<ImageFile::Source> openWithExiv2(const std::string& path) {
  startExiv2();
  std::lock_guard<std::mutex> guard(exiv2Lock);
  Exiv2::Image::AutoPtr image;
  try {
    image = Exiv2::ImageFactory::open(path);
  } catch (...) {
    return nullptr;
  }
  if (image.get() == nullptr) return nullptr;
  auto source = std::make_unique<Exiv2Source>(std::move(image));
  Exiv2::Image* opened = source->image.get();
  try {
    source->type = opened->mimeType();
  } catch (...) {
  }
  if (source->type.empty()) source->type = "image";
  try {
    opened->readMetadata();
    source->properties = propertiesOf(*opened);
    if (!opened->xmpData().empty()) source->xmp = xmpOf(opened->xmpData());
  } catch (const Exiv2::AnyError& error) {
    if (onlyItsSignature(error, *opened)) return nullptr;
    source->properties.reset();
    source->xmp.reset();
  } catch (...) {
    // Recognised but unreadable: the caller decides what a file without properties means.
    source->properties.reset();
    source->xmp.reset();
  }
  return source;
}

EmbeddedXmp decodeEmbeddedXmp(std::string_view packet) {
  EmbeddedXmp decoded;
  // exiv2's JPEG reader leaves an empty packet undecoded.
  if (packet.empty()) return decoded;
  // Ordinary packets need neither exiv2 nor its lock; exiv2's set is empty exactly when the
  // packet holds no property at all.
  if (std::optional<XmpPacketReading> direct = readXmpPacket(packet)) {
    if (direct->properties > 0) decoded.xmp = XmpMetadata(std::move(direct->texts));
    return decoded;
  }
  startExiv2();
  std::lock_guard<std::mutex> guard(exiv2Lock);
  try {
    Exiv2::XmpData xmp;
    // A packet that does not parse leaves the set empty, as it does for readMetadata.
    (void)Exiv2::XmpParser::decode(xmp, std::string(packet));
    if (!xmp.empty()) decoded.xmp = xmpOf(xmp);
  } catch (...) {
    decoded.failed = true;
  }
  return decoded;
}

std::optional<long> exifOrientationWithExiv2(std::string_view bytes) {
  startExiv2();
  std::lock_guard<std::mutex> guard(exiv2Lock);
  try {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return std::nullopt;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() < 1 || !isNumericType(found->typeId())) return 1;
    return found->toLong(0);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<XmpMetadata> parseXmpWithExiv2(std::string_view packet) {
  startExiv2();
  // exiv2 accepts an empty packet as an empty set; an empty file is not XMP.
  if (packet.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  std::lock_guard<std::mutex> guard(exiv2Lock);
  try {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, std::string(packet)) != 0) return std::nullopt;
    return xmpOf(xmp);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavrin

// exiv2 behind the pixel layer: the metadata a new JPEG carries over from its source, and the
// read-back check of a finished JPEG. Everything exiv2 throws is caught here; every call holds
// exiv2's lock, as the image layer's do, because reading and writing metadata decode XMP.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cstdint>

#include "engine/image/image_pixels.h"
#include "engine/image/internal/image_adapters.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2's auto_ptr in its interface

namespace tavrin {

struct CarriedMetadata::Held {
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
};

namespace {

// First-IFD tags that describe how the source stored its image data (strips, tiles, samples,
// the RAW colour filter, DNG's private tags) or repeat what is written separately (XMP, ICC).
// In a JPEG they would describe data that is not there.
bool describesStoredData(std::uint16_t tag) {
  switch (tag) {
    case 0x00FE:
    case 0x00FF:  // NewSubfileType, SubfileType
    case 0x0100:
    case 0x0101:
    case 0x0102:
    case 0x0103:  // ImageWidth/Length, BitsPerSample, Compression
    case 0x0106:
    case 0x0111:
    case 0x0115:
    case 0x0116:  // Photometric, StripOffsets, SamplesPerPixel, RowsPerStrip
    case 0x0117:
    case 0x011C:  // StripByteCounts, PlanarConfiguration
    case 0x0142:
    case 0x0143:
    case 0x0144:
    case 0x0145:  // tiles
    case 0x014A:
    case 0x0201:
    case 0x0202:  // SubIFDs, JPEGInterchangeFormat(Length)
    case 0x02BC:
    case 0x8773:  // XMLPacket, InterColorProfile
    case 0x828D:
    case 0x828E:  // CFARepeatPatternDim, CFAPattern
      return true;
    default:
      return tag >= 0xC612 && tag <= 0xCDFF;  // DNG
  }
}

void dropStoredImageTags(Exiv2::ExifData& exif) {
  for (auto datum = exif.begin(); datum != exif.end();) {
    const std::string group = datum->groupName();
    // The source's thumbnail shows the source's orientation, not the new image.
    const bool drop = group == "Thumbnail" || (group == "Image" && describesStoredData(datum->tag()));
    datum = drop ? exif.erase(datum) : std::next(datum);
  }
}

// exiv2 keeps an entry whose type is none of TIFF's (1 to 13) and writes it out again; other
// readers then give up on the whole IFD, and with it on the EXIF IFD it points to.
void dropMalformedEntries(Exiv2::ExifData& exif) {
  for (auto datum = exif.begin(); datum != exif.end();) {
    const int type = datum->typeId();
    datum = type < 1 || type > 13 ? exif.erase(datum) : std::next(datum);
  }
}

void fillMissing(Exiv2::ExifData& exif, const char* key, const std::optional<std::string>& text) {
  if (!text || exif.findKey(Exiv2::ExifKey(key)) != exif.end()) return;
  exif[key] = *text;
}

void setIfPresent(Exiv2::XmpData& xmp, const char* key, const std::string& value) {
  const auto found = xmp.findKey(Exiv2::XmpKey(key));
  if (found != xmp.end()) found->setValue(value);
}

void dropMakerNotes(Exiv2::ExifData& exif) {
  for (auto datum = exif.begin(); datum != exif.end();) {
    const bool maker = Exiv2::ExifTags::isMakerGroup(datum->groupName()) || datum->key() == "Exif.Photo.MakerNote";
    datum = maker ? exif.erase(datum) : std::next(datum);
  }
}

std::optional<std::string> rewritten(const std::string& jpeg, const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
                                     const Exiv2::IptcData& iptc) {
  try {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    if (image.get() == nullptr) return std::nullopt;
    image->setExifData(exif);
    image->setXmpData(xmp);
    image->setIptcData(iptc);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.seek(0, Exiv2::BasicIo::beg) != 0) return std::nullopt;
    const Exiv2::DataBuf written = io.read(io.size());
    if (written.size_ <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(written.pData_), static_cast<std::size_t>(written.size_));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

CarriedMetadata CarriedMetadata::read(const std::string& path, const std::optional<ImageProperties>& fallback) {
  startExiv2();
  auto held = std::make_shared<Held>();
  const std::unique_lock<std::mutex> guard = lockExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (image.get() != nullptr) {
      image->readMetadata();
      held->exif = image->exifData();
      held->xmp = image->xmpData();
      held->iptc = image->iptcData();
    }
  } catch (...) {
    *held = Held{};
  }
  try {
    dropStoredImageTags(held->exif);
    dropMalformedEntries(held->exif);
    // LibRaw reads capture texts of RAW files exiv2 cannot read.
    if (fallback) {
      fillMissing(held->exif, "Exif.Image.Model", fallback->model);
      fillMissing(held->exif, "Exif.Photo.DateTimeOriginal", fallback->dateTimeOriginal);
      fillMissing(held->exif, "Exif.Photo.BodySerialNumber", fallback->bodySerialNumber);
    }
  } catch (...) {
    held->exif.clear();
  }
  return CarriedMetadata(std::move(held));
}

bool CarriedMetadata::writeInto(std::string& jpeg, int width, int height) const {
  startExiv2();
  const std::unique_lock<std::mutex> guard = lockExiv2();
  try {
    Exiv2::ExifData exif = held_->exif;
    exif["Exif.Image.Orientation"] = std::uint16_t{1};
    exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
    exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
    Exiv2::XmpData xmp = held_->xmp;
    setIfPresent(xmp, "Xmp.tiff.Orientation", "1");
    setIfPresent(xmp, "Xmp.tiff.ImageWidth", std::to_string(width));
    setIfPresent(xmp, "Xmp.tiff.ImageLength", std::to_string(height));
    setIfPresent(xmp, "Xmp.exif.PixelXDimension", std::to_string(width));
    setIfPresent(xmp, "Xmp.exif.PixelYDimension", std::to_string(height));

    std::optional<std::string> result = rewritten(jpeg, exif, xmp, held_->iptc);
    if (!result) {
      // A maker note that exiv2 cannot rewrite, or one too large for a JPEG's EXIF segment.
      dropMakerNotes(exif);
      result = rewritten(jpeg, exif, xmp, held_->iptc);
    }
    if (!result) return false;
    jpeg = std::move(*result);
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<DeclaredSize> largestDeclaredSize(const std::string& path) {
  startExiv2();
  const std::unique_lock<std::mutex> guard = lockExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (image.get() == nullptr) return std::nullopt;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    std::optional<DeclaredSize> largest;
    for (const Exiv2::Exifdatum& datum : exif) {
      const bool widthTag = datum.tagName() == "ImageWidth" || datum.tagName() == "PixelXDimension";
      if (!widthTag || datum.count() == 0) continue;
      const std::string group = datum.groupName();
      const char* heightName = datum.tagName() == "ImageWidth" ? "ImageLength" : "PixelYDimension";
      const auto height = exif.findKey(Exiv2::ExifKey("Exif." + group + "." + heightName));
      if (height == exif.end() || height->count() == 0) continue;
      const std::int64_t w = datum.toLong(0);
      const std::int64_t h = height->toLong(0);
      if (w <= 0 || h <= 0) continue;
      if (!largest || w * h > largest->width * largest->height) largest = DeclaredSize{w, h};
    }
    return largest;
  } catch (...) {
    return std::nullopt;
  }
}

bool jpegReadsBack(std::string_view jpeg) {
  // A complete JPEG ends with its end-of-image marker.
  if (jpeg.size() < 4 || jpeg.substr(0, 2) != "\xFF\xD8" || jpeg.substr(jpeg.size() - 2) != "\xFF\xD9") return false;
  startExiv2();
  const std::unique_lock<std::mutex> guard = lockExiv2();
  try {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    if (image.get() == nullptr || image->mimeType() != "image/jpeg") return false;
    image->readMetadata();
    return image->pixelWidth() > 0 && image->pixelHeight() > 0;
  } catch (...) {
    return false;
  }
}

}  // namespace tavrin

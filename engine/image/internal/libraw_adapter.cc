// LibRaw behind the image layer, for RAW files exiv2 cannot read. LibRaw's own error callbacks
// print to stderr, so the processor is made without them; it reports through return codes and
// its exceptions stay inside. The TIFF and EXIF texts are taken as stored, from LibRaw's tag
// callback, because LibRaw rewrites the model it keeps (it drops the maker's name).
#include <libraw/libraw.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/image/internal/image_adapters.h"

namespace tavrin {
namespace {

constexpr int kAsciiType = 2;
constexpr int kLongestText = 4096;

struct StoredTexts {
  std::optional<std::string> model;
  std::optional<std::string> dateTimeOriginal;
  std::optional<std::string> bodySerialNumber;
};

std::string readText(void* stream, int length) {
  std::string bytes(static_cast<std::size_t>(std::clamp(length, 0, kLongestText)), '\0');
  const int got =
      static_cast<LibRaw_abstract_datastream*>(stream)->read(bytes.data(), 1, static_cast<int>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
  if (const std::size_t end = bytes.find('\0'); end != std::string::npos) bytes.resize(end);
  return utf8FromLibraryText(bytes);
}

// Called for every tag LibRaw parses: EXIF tags as they are, TIFF IFD tags with the IFD's
// number above bit 16. LibRaw restores the stream position afterwards.
void collectTag(void* context, int tag, int type, int length, unsigned int, void* stream, INT64) {
  auto* texts = static_cast<StoredTexts*>(context);
  if (type != kAsciiType || stream == nullptr) return;
  try {
    if ((tag & 0xFFFF) == 0x0110 && tag > 0xFFFF) {
      if (!texts->model) texts->model = readText(stream, length);
    } else if (tag == 0x9003) {
      if (!texts->dateTimeOriginal) texts->dateTimeOriginal = readText(stream, length);
    } else if (tag == 0xA431) {
      if (!texts->bodySerialNumber) texts->bodySerialNumber = readText(stream, length);
    }
  } catch (...) {
  }
}

}  // namespace

std::optional<int> orientationOfFlip(int flip) {
  switch (flip) {
    case 0:
      return 1;
    case 3:
      return 3;
    case 5:
      return 8;
    case 6:
      return 6;
    default:
      return std::nullopt;
  }
}

namespace {

struct LibRawSource : ImageFile::Source {
  std::vector<StoredPreview> previews() override { return thumbnailWithLibRaw(path); }
};

constexpr unsigned kQuietOptions = LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK;

}  // namespace

std::unique_ptr<ImageFile::Source> openWithLibRaw(const std::string& path) {
  try {
    StoredTexts texts;
    auto processor = std::make_unique<LibRaw>(kQuietOptions);
    processor->set_exifparser_handler(collectTag, &texts);
    if (processor->open_file(path.c_str()) != LIBRAW_SUCCESS) return nullptr;
    const libraw_data_t& data = processor->imgdata;

    auto source = std::make_unique<LibRawSource>();
    source->type = kLibRawType;
    ImageProperties properties;
    properties.model = texts.model;
    properties.dateTimeOriginal = texts.dateTimeOriginal;
    properties.bodySerialNumber = texts.bodySerialNumber;
    properties.orientation = orientationOfFlip(data.sizes.flip);
    if (data.sizes.width > 0) properties.pixelWidth = data.sizes.width;
    if (data.sizes.height > 0) properties.pixelHeight = data.sizes.height;
    source->properties = properties;
    if (data.idata.xmpdata != nullptr && data.idata.xmplen > 0)
      source->xmp = XmpMetadata::parse(std::string_view(data.idata.xmpdata, data.idata.xmplen));
    return source;
  } catch (...) {
    return nullptr;
  }
}

std::vector<StoredPreview> thumbnailWithLibRaw(const std::string& path) {
  try {
    auto processor = std::make_unique<LibRaw>(kQuietOptions);
    if (processor->open_file(path.c_str()) != LIBRAW_SUCCESS) return {};
    if (processor->unpack_thumb() != LIBRAW_SUCCESS) return {};
    const libraw_thumbnail_t& thumbnail = processor->imgdata.thumbnail;
    StoredPreview preview;
    preview.width = thumbnail.twidth;
    preview.height = thumbnail.theight;
    if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG) {
      // The bytes as stored: LibRaw's own copy for writing out adds an EXIF block of its own.
      if (thumbnail.thumb == nullptr || thumbnail.tlength == 0) return {};
      preview.format = StoredPreview::Format::jpeg;
      preview.bytes.assign(thumbnail.thumb, thumbnail.tlength);
      return {std::move(preview)};
    }
    if (thumbnail.tformat != LIBRAW_THUMBNAIL_BITMAP) return {};
    int error = 0;
    libraw_processed_image_t* made = processor->dcraw_make_mem_thumb(&error);
    if (made == nullptr) return {};
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(made,
                                                                                               LibRaw::dcraw_clear_mem);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 1 && image->colors != 3)) return {};
    const std::size_t expected = std::size_t{image->width} * image->height * static_cast<std::size_t>(image->colors);
    if (image->width == 0 || image->height == 0 || image->data_size != expected) return {};
    preview.format = StoredPreview::Format::pixels;
    preview.width = image->width;
    preview.height = image->height;
    preview.bands = image->colors;
    preview.bytes.assign(reinterpret_cast<const char*>(image->data), image->data_size);
    return {std::move(preview)};
  } catch (...) {
    return {};
  }
}

}  // namespace tavrin

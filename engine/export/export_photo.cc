// The checks run in a fixed order, which decides the message when several apply. Encoding
// happens in memory; only the verified JPEG write touches the export folder.
#include "engine/export/export_photo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/export/export_encoder.h"
#include "engine/export/export_render.h"
#include "engine/export/export_size.h"
#include "engine/export/jpeg_size_search.h"
#include "engine/image/embedded_preview.h"
#include "engine/image/image_file.h"
#include "engine/image/image_pixels.h"

namespace tavrin {
namespace {

constexpr std::int64_t kLargestEdge = 30000;
constexpr std::int64_t kLargestLimit = 1000000000;
// What the new image is made from, and its pixel size as stored and as shown.
struct Base {
  std::optional<EmbeddedPreview> preview;
  FullImage full;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t displayWidth = 0;
  std::int64_t displayHeight = 0;
};

Base baseOf(const Photo& photo, const ImageFile& image, const ImageProperties& properties, bool fromPreview) {
  Base base;
  if (fromPreview && photo.kind == "RAW") {
    base.preview = embeddedPreview(image);
    if (!base.preview) throw Error::tavrin(kNoEmbeddedPreviewMessage);
    base.width = base.displayWidth = base.preview->width;
    base.height = base.displayHeight = base.preview->height;
  } else {
    base.full.path = photo.path;
    base.full.name = photo.name;
    std::optional<int> orientation = properties.orientation;
    std::optional<RawGeometry> raw;
    // LibRaw's size is the size of the pixels it renders; exiv2 reports the sensor's or a
    // preview's size for some formats.
    if (photo.kind == "RAW") raw = rawGeometry(photo.path);
    if (raw) {
      base.full.rawData = true;
      base.width = raw->width;
      base.height = raw->height;
      orientation = raw->orientation;
    } else {
      if (!properties.pixelWidth || !properties.pixelHeight) throw Error::tavrin("无法读取照片尺寸");
      base.width = *properties.pixelWidth;
      base.height = *properties.pixelHeight;
      // RAW data LibRaw cannot decode: its declared size, so that the fidelity guard notices
      // when only a small preview renders.
      if (photo.kind == "RAW") {
        if (const std::optional<DeclaredSize> declared = largestDeclaredSize(photo.path);
            declared && declared->width * declared->height > base.width * base.height) {
          base.width = declared->width;
          base.height = declared->height;
        }
      }
    }
    const bool quarterTurn = orientation && *orientation >= 5 && *orientation <= 8;
    base.displayWidth = quarterTurn ? base.height : base.width;
    base.displayHeight = quarterTurn ? base.width : base.height;
    if (photo.kind == "RAW") base.full.guarded = PixelSize{base.displayWidth, base.displayHeight};
  }
  if (base.width <= 0 || base.height <= 0) throw Error::tavrin("无法读取照片尺寸");
  return base;
}

std::int64_t fileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw Error::posix(errno);
  return status.st_size;
}

}  // namespace

bool exportPhoto(const Photo& photo, const std::string& root, const std::optional<ExportOptions>& options,
                 VerifiedCopy& copier, JobContext& job, const EngineHooks& hooks) {
  if (!options) return copier.copy(photo, root, std::nullopt, nullptr, nullptr, job);
  if (options->format != "jpeg") return copier.copy(photo, root, std::string(), nullptr, nullptr, job);
  // Written so that a quality that is not a number fails too.
  if (options->maxEdge < 0 || options->maxEdge > kLargestEdge || !(options->quality >= 0.4 && options->quality <= 1.0))
    throw Error::tavrin("无效的导出设置");

  const std::optional<ImageFile> image = ImageFile::open(photo.path);
  if (!image) throw Error::tavrin("无法解码照片：" + photo.name);
  const ImageProperties properties = image->properties().value_or(ImageProperties{});

  const std::string colorMode = options->colorMode.value_or("full");
  if (colorMode != "preview" && colorMode != "full") throw Error::tavrin("无效的色彩来源");
  const Base base = baseOf(photo, *image, properties, colorMode == "preview");

  const std::int64_t longEdge =
      targetLongEdge(*options, base.width, base.height, base.displayWidth, base.displayHeight);
  const std::int64_t limit = options->maxBytes.value_or(0);
  if (limit < 0 || limit > kLargestLimit) throw Error::tavrin("无效的文件大小限制");

  // A JPEG asked for at its own size and full quality is the file itself.
  if (sizeModeOf(*options) == "original" && options->quality == 1.0 && image->type() == "image/jpeg") {
    const std::int64_t size = fileSize(photo.path);
    if (limit == 0 || size <= limit) return copier.copy(photo, root, std::string(), nullptr, nullptr, job);
  }

  // Without a limit there is one encoding: it may decode the file as it goes, as a streaming
  // thumbnailer does. Should it fail, decoding at once first tells a file that cannot be
  // rendered from an encoder failure.
  FullImage full = base.full;
  full.atOnce = limit != 0;
  const auto render = [&](std::int64_t edge) {
    return base.preview ? renderPreview(*base.preview, edge, hooks.exportFault) : renderFullImage(full, edge);
  };
  const ExportEncoder encoder(CarriedMetadata::read(photo.path, image->properties()), photo.name, hooks.exportFault,
                              hooks.afterJPEGEncoded);
  std::optional<ImagePixels> current;
  JpegSizeSearch search;
  search.longEdge = longEdge;
  search.quality = options->quality;
  search.limit = limit;
  search.name = photo.name;
  search.render = [&](std::int64_t edge) {
    current.reset();
    current = render(edge);
  };
  search.encode = [&](int quality) { return encoder.encode(*current, quality); };
  std::string jpeg;
  current = render(longEdge);
  try {
    jpeg = fitJpeg(search);
  } catch (const Error&) {
    if (full.atOnce || base.preview) throw;
    full.atOnce = true;
    current.reset();
    current = render(longEdge);
    jpeg = fitJpeg(search);
  }
  current.reset();

  if (!jpegReadsBack(jpeg)) throw Error::tavrin("导出的 JPG 无法读取");

  Photo output;
  output.path = photo.path;
  output.name = deletingExtension(photo.name) + ".jpg";
  output.kind = "JPG";
  output.date = photo.date;
  output.camera = photo.camera;
  output.bytes = static_cast<std::int64_t>(jpeg.size());
  return copier.writeJPEG(jpeg, output, root, job);
}

}  // namespace tavrin

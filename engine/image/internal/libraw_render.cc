// LibRaw rendering of RAW data for new JPEG files. The processor is made without LibRaw's
// printing callbacks; it reports through return codes and its exceptions stay inside.
#include <libraw/libraw.h>

#include <algorithm>

#include "engine/image/image_pixels.h"
#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/pixel_adapters.h"

namespace tavrin {
namespace {

constexpr unsigned kQuiet = LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK;

// A file LibRaw opened that also holds RAW data (not only a thumbnail).
std::unique_ptr<LibRaw> openRaw(const std::string& path) {
  auto processor = std::make_unique<LibRaw>(kQuiet);
  if (processor->open_file(path.c_str()) != LIBRAW_SUCCESS) return nullptr;
  const libraw_data_t& data = processor->imgdata;
  if (data.sizes.width <= 0 || data.sizes.height <= 0 || data.idata.raw_count < 1) return nullptr;
  return processor;
}

}  // namespace

std::optional<RawGeometry> rawGeometry(const std::string& path) {
  try {
    const std::unique_ptr<LibRaw> processor = openRaw(path);
    if (!processor) return std::nullopt;
    // The size after LibRaw's own adjustments (rotated Fuji sensors, non-square pixels).
    if (processor->adjust_sizes_info_only() != LIBRAW_SUCCESS) return std::nullopt;
    const libraw_image_sizes_t& sizes = processor->imgdata.sizes;
    if (sizes.iwidth <= 0 || sizes.iheight <= 0) return std::nullopt;
    RawGeometry geometry;
    geometry.orientation = orientationOfFlip(sizes.flip).value_or(1);
    // LibRaw has already swapped the sides for a quarter turn.
    const bool quarterTurn = geometry.orientation >= 5;
    geometry.width = quarterTurn ? sizes.iheight : sizes.iwidth;
    geometry.height = quarterTurn ? sizes.iwidth : sizes.iheight;
    return geometry;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<RawPixels> decodeRawWithLibRaw(const std::string& path, int longEdge) {
  try {
    std::unique_ptr<LibRaw> processor = openRaw(path);
    if (!processor) return std::nullopt;
    libraw_output_params_t& params = processor->imgdata.params;
    params.output_bps = 8;
    params.use_camera_wb = 1;
    // Half size skips demosaicking and costs a quarter of the memory and time.
    const int fullEdge = std::max(processor->imgdata.sizes.width, processor->imgdata.sizes.height);
    params.half_size = fullEdge / 2 >= longEdge ? 1 : 0;
    if (processor->unpack() != LIBRAW_SUCCESS) return std::nullopt;
    if (processor->dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
    int status = LIBRAW_SUCCESS;
    libraw_processed_image_t* made = processor->dcraw_make_mem_image(&status);
    if (made == nullptr) return std::nullopt;
    std::shared_ptr<const void> owner(made, [](const void* image) {
      LibRaw::dcraw_clear_mem(static_cast<libraw_processed_image_t*>(const_cast<void*>(image)));
    });
    if (status != LIBRAW_SUCCESS || made->type != LIBRAW_IMAGE_BITMAP || made->bits != 8 ||
        (made->colors != 3 && made->colors != 1) || made->width == 0 || made->height == 0)
      return std::nullopt;
    RawPixels pixels;
    pixels.width = made->width;
    pixels.height = made->height;
    pixels.bands = made->colors;
    pixels.size = made->data_size;
    if (pixels.size < std::size_t{made->width} * made->height * made->colors) return std::nullopt;
    pixels.data = made->data;
    pixels.owner = std::move(owner);
    return pixels;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavrin

// LibRaw unpacks the RAW data (the sensor values, not a preview), which runs its decoder over
// every byte of it. Damage shows as a failed unpack (LibRaw's I/O error when a decoder read past
// the end, its data error; not an unsupported compression or a lack of memory), as LibRaw's count of data errors (its
// decoders call their "data corrupted" callback and go on), or as raw data that LibRaw placed beyond the end of the
// file. LibRaw's processing warnings (white balance, profiles) say nothing about the data and pass.
#include <libraw/libraw.h>

#include <memory>

#include "engine/image/internal/decode_checks.h"

namespace tavrin {
namespace {

constexpr unsigned kQuietOptions = LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK;

struct DataErrors {
  int count = 0;
};

void noteDataError(void* context, const char*, const int) { static_cast<DataErrors*>(context)->count += 1; }

std::string phraseOf(int code) {
  if (code == LIBRAW_IO_ERROR) return "RAW 数据提前结束";
  return "RAW 数据无法解码";
}

}  // namespace

LibRawCheck checkWithLibRaw(std::string_view bytes) {
  LibRawCheck check;
  try {
    auto processor = std::make_unique<LibRaw>(kQuietOptions);
    DataErrors errors;
    processor->set_dataerror_handler(noteDataError, &errors);
    const int opened = processor->open_buffer(const_cast<char*>(bytes.data()), bytes.size());
    if (opened == LIBRAW_IO_ERROR) {
      check.recognised = true;
      check.damage = phraseOf(opened);
      return check;
    }
    if (opened != LIBRAW_SUCCESS) return check;
    check.recognised = true;
    const libraw_internal_data_t* internal = processor->get_internal_data_pointer();
    const INT64 offset = internal->unpacker_data.data_offset;
    const INT64 size = internal->unpacker_data.data_size;
    if (offset > static_cast<INT64>(bytes.size()) || (size > 0 && offset + size > static_cast<INT64>(bytes.size()))) {
      check.damage = "RAW 数据提前结束";
      return check;
    }
    const int unpacked = processor->unpack();
    if (unpacked == LIBRAW_IO_ERROR || unpacked == LIBRAW_DATA_ERROR) {
      check.damage = phraseOf(unpacked);
      return check;
    }
    // A compression this LibRaw does not decode (a newer camera's), or too little memory: the
    // data could not be looked at, which says nothing against it.
    if (unpacked != LIBRAW_SUCCESS) {
      check.recognised = false;
      return check;
    }
    if (errors.count > 0 || processor->error_count() > 0) {
      check.damage = "RAW 数据损坏";
      return check;
    }
    if (processor->unpack_thumb() == LIBRAW_SUCCESS) {
      const libraw_thumbnail_t& thumbnail = processor->imgdata.thumbnail;
      if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG && thumbnail.thumb != nullptr && thumbnail.tlength > 0)
        check.previewJpeg.emplace(thumbnail.thumb, thumbnail.tlength);
    }
  } catch (...) {
    check.damage = "RAW 数据无法解码";
  }
  return check;
}

}  // namespace tavrin

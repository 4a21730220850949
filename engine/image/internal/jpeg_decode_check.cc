// libjpeg decodes at an eighth of the size: its Huffman decoder still reads every coded block,
// and only the DC coefficient of each reaches the (trivial) inverse transform. Warnings that
// libjpeg emits while it reads the header (junk before a marker, an odd JFIF version) say
// nothing about the image and are let pass, and so are those of odd writers rather than of
// damage (an inconsistent progression, sequential scan parameters out of range); from the first
// scan on, a warning about the coded data is damage.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "engine/image/internal/decode_checks.h"

namespace tavrin {
namespace {

struct CheckErrors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  bool inScans = false;
  std::optional<std::string> damage;
};

std::string phraseOf(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EOF:
    case JERR_INPUT_EMPTY:
      return "文件提前结束";
    case JERR_NO_SOI:
      return "不是 JPEG 文件";
    default:
      return "编码数据损坏";
  }
}

bool isDataWarning(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_TOO_MUCH_DATA:
      return true;
    default:
      return false;
  }
}

void exitOnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<CheckErrors*>(info->err);
  errors->damage = phraseOf(info->err->msg_code);
  std::longjmp(errors->exit, 1);
}

void noteMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<CheckErrors*>(info->err);
  if (level >= 0 || errors->damage) return;  // trace messages; the first damage is enough
  // Bytes before a marker while the header is read sit between segments, not in coded data;
  // a few before the end (some writers pad the last scan) cost no image data.
  if (info->err->msg_code == JWRN_EXTRANEOUS_DATA &&
      (!errors->inScans || (info->err->msg_parm.i[1] == 0xD9 && info->err->msg_parm.i[0] <= 8)))
    return;
  if (isDataWarning(info->err->msg_code)) errors->damage = phraseOf(info->err->msg_code);
}

std::uint32_t read32(const unsigned char* at, bool little) {
  return little ? at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24
                : std::uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

// The offsets in the file of the further images of a multi-picture index (APP2 "MPF"), which
// counts them from its own TIFF header. The segments before the first scan are walked here:
// libjpeg keeps a segment's bytes but not where it lay.
std::vector<std::size_t> furtherImages(std::string_view bytes) {
  const auto* file = reinterpret_cast<const unsigned char*>(bytes.data());
  std::vector<std::size_t> found;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && file[at] == 0xFF) {
    const unsigned marker = file[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    if (marker == 0xFF) {
      at += 1;
      continue;
    }
    const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (length < 2 || at + 2 + length > bytes.size()) break;
    if (marker == JPEG_APP0 + 2 && length >= 2 + 4 + 16 && std::memcmp(file + at + 4, "MPF", 4) == 0) {
      const std::size_t tiffInFile = at + 8;
      const unsigned char* tiff = file + tiffInFile;
      const std::size_t size = length - 6;
      const bool little = tiff[0] == 'I';
      auto u16 = [&](std::size_t from) {
        return little ? tiff[from] | tiff[from + 1] << 8 : tiff[from] << 8 | tiff[from + 1];
      };
      const std::size_t ifd = read32(tiff + 4, little);
      const unsigned count = ifd + 2 <= size ? u16(ifd) : 0;
      for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
        if (entry + 12 > size) break;
        if (u16(entry) != 0xB002) continue;  // MPEntry: 16 bytes per image, the first is this one
        const std::uint32_t entries = read32(tiff + entry + 4, little);
        const std::uint32_t table = read32(tiff + entry + 8, little);
        for (std::uint32_t image = 1; image < entries / 16; ++image) {
          const std::size_t record = std::size_t{table} + 16 * std::size_t{image};
          if (record + 16 > size) break;
          const std::uint32_t offset = read32(tiff + record + 8, little);
          if (offset != 0) found.push_back(tiffInFile + offset);
        }
      }
    }
    at += 2 + length;
  }
  return found;
}

// The image at the start of `bytes`.
std::optional<std::string> decodeOne(std::string_view bytes) {
  jpeg_decompress_struct info{};
  CheckErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = exitOnError;
  errors.manager.emit_message = noteMessage;
  if (setjmp(errors.exit) != 0) {
    jpeg_destroy_decompress(&info);
    return errors.damage;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
    info.out_color_space = JCS_GRAYSCALE;
  errors.inScans = true;
  jpeg_start_decompress(&info);
  // libjpeg's own pool holds the row, so that a jump out of a failed decode leaks nothing.
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return errors.damage;
}

}  // namespace

std::optional<std::string> jpegDamage(std::string_view bytes) {
  if (bytes.size() < 4) return "文件提前结束";
  const auto* file = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::optional<std::string> damage = decodeOne(bytes)) return damage;
  // Editors leave stale offsets of images they dropped; only an image that begins inside the
  // file with a start of image is there to check.
  for (const std::size_t offset : furtherImages(bytes)) {
    if (offset + 3 > bytes.size() || file[offset] != 0xFF || file[offset + 1] != 0xD8) continue;
    if (std::optional<std::string> damage = decodeOne(bytes.substr(offset))) return damage;
  }
  return std::nullopt;
}

}  // namespace tavrin

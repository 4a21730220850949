// Private to the image layer: the pieces of the decode check (engine/image/decode_check.h).
// Each looks at a photo's bytes held in memory and answers with the damage it found, in a short
// Chinese phrase, or nothing when it found none. None throws; each may run on any thread.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Decodes a JPEG at an eighth of its size with libjpeg (every coded block is still read),
// and the further images of its multi-picture index that lie inside the file. Damage: a fatal
// libjpeg error, or a warning about the coded data (a premature end, a marker inside the data,
// bytes before a marker, a bad code, a lost restart).
std::optional<std::string> jpegDamage(std::string_view bytes);

// The stream of a lossless JPEG strip (CR2, DNG): libjpeg cannot decode it, but its coded data
// still follows JPEG's byte stuffing: every 0xFF is followed by 0x00, a restart marker in
// sequence, or the EOI that ends it. Damage: a stream that does not start with SOI, has no
// scan, or breaks that rule.
std::optional<std::string> losslessJpegStreamDamage(std::string_view stream);

// What the layout of a RAW container says: a table, a strip, a tile, a box or a block that
// reaches past the end of the file (the file was cut short), a lossless JPEG strip whose
// stuffing is broken. Formats it does not know pass.
std::optional<std::string> rawLayoutDamage(std::string_view bytes);

// LibRaw's view of a RAW file.
struct LibRawCheck {
  bool recognised = false;                 // LibRaw identified the file and could decode its data
  std::optional<std::string> damage;       // unpack failed or reported data errors
  std::optional<std::string> previewJpeg;  // the largest JPEG preview, as stored
};
LibRawCheck checkWithLibRaw(std::string_view bytes);

}  // namespace tavrin

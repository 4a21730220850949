// Whether a photo file decodes whole, to know before a card is formatted that what was copied
// is a photo and not only bytes equal to the card's: a JPEG's coded data is decoded (at an
// eighth of its size, which still reads every coded block) with its further images, a RAW's
// sensor data is unpacked by LibRaw and its largest JPEG preview decoded, and the layout of
// RAW containers is checked against the file's size. Thread-safe: any number of checks may run
// at once. Never throws.
#pragma once

#include <string>

namespace tavrin {

struct DecodeCheck {
  enum class Outcome {
    whole,       // every decoder that knows the format read it to its end without a fault
    damaged,     // a decoder or the layout found damage; `reason` says what, in Chinese
    notChecked,  // no decoder here knows the format (a RAW that LibRaw does not support)
  };
  Outcome outcome = Outcome::notChecked;
  std::string reason;       // damaged: a short phrase such as "文件提前结束"
  bool readFailed = false;  // damaged because the file could not be read (`reason` is the system's)
};

// The file at `path`, read once. A file that cannot be read is `damaged` with the system's
// reason: the copy is there to be read.
DecodeCheck checkPhotoDecodes(const std::string& path);
// The same for bytes in memory; `name` gives the extension that says the intended format.
DecodeCheck checkPhotoBytesDecode(const std::string& name, std::string_view bytes);

}  // namespace tavrin

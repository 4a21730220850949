/*
 * Reads a photo's star rating and colour label from the XMP inside the image and from the .xmp
 * file beside it. readPhotoLabels starts with the image's values, lets the sidecar's replace them
 * field by field, and has settleStatus sum up the outcome as "read", "none" or "unsupported". A
 * sidecar that cannot be read or parsed ends the work early with "unsupported", still carrying the
 * image's values.
 */
#include "engine/scan/photo_labels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/paths.h"

namespace tavrin {
namespace {

// Unicode classes tab to carriage return and U+0085 as control characters, so the category test
// would miss them. It does catch others, such as the ideographic space U+3000.
bool isWhiteSpaceOrLineBreak(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const int8_t type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The whole sidecar. Only a regular file is read, so a FIFO or a device named like a sidecar
// can neither hang the scan nor feed it without end. Throws Error (domain "POSIX").
std::string readSidecar(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer. The type is then checked on
  // the open descriptor, so the file checked is the file read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.isOpen()) throw Error::posix(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw Error::posix(errno);
  if (S_ISDIR(status.st_mode)) throw Error::posix(EISDIR);
  if (!S_ISREG(status.st_mode)) throw Error::posix(EINVAL);
  return readFileBytes(file.get());
}

// Follows links, so a dangling link counts as no sidecar. A folder of that name counts as one and
// then fails in readSidecar with EISDIR.
bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The status rule: a refused rating text makes the tags unreliable.
void settleStatus(PhotoLabels& labels, const std::optional<std::string>& invalid) {
  if (invalid) {
    labels.status = "unsupported";
    labels.message = invalid;
    return;
  }
  labels.message.reset();
  labels.status = labels.rating || labels.label ? "read" : "none";
}

}  // namespace

std::optional<std::int64_t> parseWholeInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value than the positive side.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With value at
    // -922337203685477580, digit 8 has that same number as its bound and passes, giving the lowest
    // value; digit 9 has the bound -922337203685477579 and is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The lowest value has no positive counterpart, so 9223372036854775808 without a minus is
  // refused.
  if (value == lowest) return std::nullopt;
  return -value;
}

std::string trimmedText(std::string_view text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    // c is negative for malformed UTF-8. Trimming stops there and leaves such bytes in the text.
    if (c < 0 || !isWhiteSpaceOrLineBreak(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(data, start, previous, c);
    if (c < 0 || !isWhiteSpaceOrLineBreak(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string sidecarPath(const std::string& photoPath) { return deletingExtension(photoPath) + ".xmp"; }

bool hasSidecar(const std::string& photoPath) { return fileExists(sidecarPath(photoPath)); }

LabelReading readLabels(const XmpMetadata* metadata) {
  LabelReading reading;
  if (metadata == nullptr) return reading;
  if (const std::optional<std::string> rating = metadata->text("xmp:Rating"); rating && !rating->empty()) {
    const std::optional<std::int64_t> value = parseWholeInteger(*rating);
    // Zero is valid but leaves the rating absent, so a photo with rating 0 and no label ends as
    // "none".
    if (!value || *value < 0 || *value > 5) {
      reading.invalid = "XMP 星级值无法识别：" + *rating;
    } else if (*value > 0) {
      reading.rating = value;
    }
  }
  if (const std::optional<std::string> label = metadata->text("xmp:Label")) {
    std::string trimmed = trimmedText(*label);
    if (!trimmed.empty()) reading.label = std::move(trimmed);
  }
  return reading;
}

PhotoLabels readPhotoLabels(const std::string& photoPath, const ImageFile* image) {
  const XmpMetadata* embedded = image != nullptr && image->xmp() ? &*image->xmp() : nullptr;
  const LabelReading inImage = readLabels(embedded);
  PhotoLabels labels{inImage.rating, inImage.label, "", std::nullopt};

  const std::string sidecar = sidecarPath(photoPath);
  if (!fileExists(sidecar)) {
    settleStatus(labels, inImage.invalid);
    return labels;
  }
  std::string bytes;
  try {
    bytes = readSidecar(sidecar);
  } catch (const Error& error) {
    labels.status = "unsupported";
    labels.message = "无法读取同名 XMP 旁车文件：" + error.message();
    return labels;
  }
  const std::optional<XmpMetadata> packet = XmpMetadata::parse(bytes);
  if (!packet) {
    labels.status = "unsupported";
    labels.message = "同名 XMP 旁车文件无法解析";
    return labels;
  }
  const LabelReading inSidecar = readLabels(&*packet);
  // With 3 stars and "Red" in the image and only 5 stars in the sidecar, the result is 5 and
  // "Red".
  if (inSidecar.rating) labels.rating = inSidecar.rating;
  if (inSidecar.label) labels.label = inSidecar.label;
  // A refused rating on either side makes the tags unsupported; when both are refused, the
  // sidecar's message is kept.
  settleStatus(labels, inSidecar.invalid ? inSidecar.invalid : inImage.invalid);
  return labels;
}

}  // namespace tavrin

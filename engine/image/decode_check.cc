/*
 * Judges a photo by its content first and its name second. The path version reads the file and
 * hands the bytes to the in-memory version, which turns away empty or blank data, then picks the
 * JPEG or the RAW checks. Standard exceptions become `damaged` results in both, but only the path
 * version sets `readFailed`.
 */
#include "engine/image/decode_check.h"

#include <fcntl.h>

#include <algorithm>

#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/image/internal/decode_checks.h"

namespace tavrin {
namespace {

DecodeCheck damaged(std::string reason) { return {DecodeCheck::Outcome::damaged, std::move(reason)}; }

bool isJpeg(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// A card that lost a file's clusters reads them back as zeros (or erased flash as 0xFF); a
// photo of any format begins with its signature.
bool beginsBlank(std::string_view bytes) {
  // A shorter file is compared whole. `front()` needs at least one byte, so the caller rules out
  // empty input first.
  const std::string_view head = bytes.substr(0, 512);
  const char first = head.front();
  return (first == '\0' || first == '\xFF') &&
         std::all_of(head.begin(), head.end(), [&](char c) { return c == first; });
}

// The layout check runs first, so a file it faults never reaches LibRaw.
DecodeCheck checkRaw(std::string_view bytes) {
  if (std::optional<std::string> damage = rawLayoutDamage(bytes)) return damaged(*damage);
  const LibRawCheck raw = checkWithLibRaw(bytes);
  if (raw.damage) return damaged(*raw.damage);
  if (raw.previewJpeg) {
    if (std::optional<std::string> damage = jpegDamage(*raw.previewJpeg)) return damaged("内嵌预览" + *damage);
  }
  // With no damage found, a file LibRaw does not recognise ends as `notChecked`, not `whole`.
  return {raw.recognised ? DecodeCheck::Outcome::whole : DecodeCheck::Outcome::notChecked, ""};
}

}  // namespace

DecodeCheck checkPhotoBytesDecode(const std::string& name, std::string_view bytes) {
  try {
    if (bytes.empty()) return damaged("文件是空的");
    if (beginsBlank(bytes)) return damaged("文件内容是空白数据");
    // A camera JPEG named as a RAW (or the reverse) is checked as what it holds.
    if (isJpeg(bytes)) {
      if (std::optional<std::string> damage = jpegDamage(bytes)) return damaged(*damage);
      return {DecodeCheck::Outcome::whole, ""};
    }
    const std::string extension = lowercaseExtension(name);
    // The JPEG signature was already ruled out, so a JPEG extension here contradicts the content.
    if (isJpgExtension(extension)) return damaged("不是 JPEG 文件");
    return checkRaw(bytes);
  } catch (const std::exception&) {
    return damaged("无法检查");
  }
}

DecodeCheck checkPhotoDecodes(const std::string& path) {
  try {
    // With O_NOFOLLOW, a path ending in a symbolic link fails to open and is reported as a read
    // failure.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) throw Error::posix(errno);
    const std::string bytes = readFileBytes(file.get());
    return checkPhotoBytesDecode(path, bytes);
  } catch (const Error& error) {
    return {DecodeCheck::Outcome::damaged, error.message(), true};
  } catch (const std::exception&) {
    return {DecodeCheck::Outcome::damaged, "无法读取", true};
  }
}

}  // namespace tavrin

#include "engine/export_directory.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <string_view>

#include "engine/error.h"
#include "engine/paths.h"
#include "engine/unicode_text.h"

namespace tavrin {
namespace {

constexpr std::size_t kMaxNameCharacters = 100;

// The code point starting at `offset` of well-formed UTF-8, and where the next one starts.
UChar32 codePointAt(std::string_view text, int32_t& offset) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  return c;
}

// White space and line breaks, the ideographic space of Chinese input included.
std::string_view trimmed(std::string_view text) {
  int32_t start = 0;
  while (start < static_cast<int32_t>(text.size())) {
    int32_t next = start;
    if (!u_isUWhiteSpace(codePointAt(text, next))) break;
    start = next;
  }
  text.remove_prefix(static_cast<std::size_t>(start));
  // UTF-8 is walked forward: the end is just past the last code point that is not space.
  int32_t end = 0;
  for (int32_t offset = 0; offset < static_cast<int32_t>(text.size());) {
    const bool space = u_isUWhiteSpace(codePointAt(text, offset));
    if (!space) end = offset;  // offset now points past that code point
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

bool validName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.') return false;
  if (name.find_first_of("/\\:*?\"<>|") != std::string_view::npos) return false;
  for (int32_t offset = 0; offset < static_cast<int32_t>(name.size());) {
    const int8_t type = u_charType(codePointAt(name, offset));
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
  }
  return graphemeCount(name, kMaxNameCharacters + 1) <= kMaxNameCharacters;
}

}  // namespace

std::string exportDirectory(const std::string& root, const std::optional<std::string>& name) {
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0) {
    // Nothing there is the user's choice gone stale, not a fault of the system.
    if (errno != ENOENT && errno != ENOTDIR) throw Error::posix(errno);
    throw Error::tavrin("请选择有效的导出位置");
  }
  if (!S_ISDIR(status.st_mode)) throw Error::tavrin("请选择有效的导出位置");
  if (!name) return root;

  // Ill-formed UTF-8 cannot be judged character by character; such a name is refused.
  if (!isValidUtf8(*name)) throw Error::tavrin("请填写有效的导出文件夹名称");
  const std::string_view folderName = trimmed(*name);
  if (!validName(folderName)) throw Error::tavrin("请填写有效的导出文件夹名称");

  const std::string folder = joinPath(root, folderName);
  if (::lstat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return folder;
    throw Error::posix(errno);
  }
  // A link to a folder serves as the folder; any other entry, a dangling link included, is
  // in the way of the folder the first export would create.
  if (S_ISLNK(status.st_mode) && ::stat(folder.c_str(), &status) != 0) status.st_mode = 0;
  if (!S_ISDIR(status.st_mode)) throw Error::tavrin("这个名称已被文件占用，请换一个文件夹名称");
  return folder;
}

}  // namespace tavrin

#include "engine/records/record_store.h"

#include <fcntl.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/paths.h"
#include "engine/base/sha256.h"

namespace tavrin {
namespace {

// A text the compact JSON writes as it is between its quotes: valid UTF-8 without a control
// character, quote or backslash.
bool writesVerbatim(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      if (bytes[i] < 0x20 || bytes[i] == '"' || bytes[i] == '\\') return false;
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The key list's compact JSON. Every key is hashed once per photo on a scan, so the usual
// texts are written directly rather than through a JSON value; the rest go through the JSON
// writer, and a key it refuses (not UTF-8) names the empty input, as a reachable but shared
// slot (its records are checked against the stamps anyway).
std::string compactKeyList(const std::vector<std::string>& key) {
  if (std::all_of(key.begin(), key.end(), [](const std::string& text) { return writesVerbatim(text); })) {
    std::string bytes = "[";
    for (const std::string& text : key) {
      if (bytes.size() > 1) bytes += ',';
      bytes += '"';
      bytes += text;
      bytes += '"';
    }
    return bytes + "]";
  }
  try {
    return dumpJson(Json(key));
  } catch (const Error&) {
    return "";
  }
}

}  // namespace

std::string readRecordText(const std::string& location, FolderHandles* folders) {
  const FolderHandles::Location at = locate(folders, location);
  const FileDescriptor file(::openat(at.folder, at.name, O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) throw Error::posix(errno);
  std::string text(4096, '\0');
  std::size_t filled = 0;
  while (true) {
    const ssize_t got = readOnce(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0) throw Error::posix(errno);
    filled += static_cast<std::size_t>(got);
    // A read that leaves room is the end of a regular file; were it not, the record would
    // only read as damaged, which costs a verification, never a wrong skip.
    if (got == 0 || filled < text.size()) break;
    text.resize(text.size() * 2);
  }
  text.resize(filled);
  return text;
}

std::string cacheURL(const std::string& cacheStore, const std::string& folder, const std::vector<std::string>& key) {
  return joinPath(joinPath(cacheStore, folder), sha256Hex(compactKeyList(key)) + ".json");
}

}  // namespace tavrin

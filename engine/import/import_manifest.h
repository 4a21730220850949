// The checksum manifest an import leaves in each destination folder, "Tavrin校验清单.sha256":
// one line "<64 hex digits>  <path relative to the folder>" per photo, UTF-8, in the order a
// scan lists the photos, so that `sha256sum -c` run in the folder checks every photo years
// later without Tavrin. Names holding a backslash, a line feed or a carriage return are
// written escaped, with a leading backslash, as sha256sum writes and reads them.
// Thread-safe: no shared state; two writers of one folder leave the last rename's file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr const char* kManifestName = "Tavrin校验清单.sha256";

struct ManifestEntry {
  std::string path;    // relative to the manifest's folder, "/"-separated, unescaped
  std::string sha256;  // 64 lower-case hexadecimal digits

  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  std::vector<ManifestEntry> entries;  // in file order
  // Lines that are not checksum lines (blank lines and "#" comments aside), kept as they are
  // so that a merge never drops what a person or another tool wrote.
  std::vector<std::string> otherLines;
};

// Reads manifest text as sha256sum does: an optional leading backslash for an escaped name,
// 64 hexadecimal digits (either case), a space, then a space or "*" and the name. Never fails.
Manifest parseManifest(std::string_view text);

// One checksum line without its line feed, escaped where the name needs it.
std::string manifestLine(const ManifestEntry& entry);

// The manifest text: the entries sorted by path in the scan's order, then the other lines.
std::string manifestText(std::vector<ManifestEntry> entries, const std::vector<std::string>& otherLines);

// A relative path that a manifest may list: not empty, not absolute, no "." or ".." and no
// empty component. A listed path that breaks this is never followed.
bool isListablePath(std::string_view relative);

// Merges `digests` (relative path → digest) into the manifest of `folder`: a path already
// listed takes its new digest, every other line stays. The file is replaced atomically and
// durably, and only when its text changes, so an import that adds nothing leaves it as it
// was. Throws Error: the file system's error when an existing manifest cannot be read (it is
// then left alone) or the new one cannot be written.
void mergeIntoManifest(const std::string& folder, const std::map<std::string, std::string>& digests);

}  // namespace tavrin

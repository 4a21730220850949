/*
 * Turns checksum manifest text into entries and back, and merges new digests into the manifest on
 * disk. parseManifest splits the text at line feeds and gives each line that is not blank to
 * parseLine; a line it refuses is kept as it stands. mergeIntoManifest is the one function here
 * that touches files: it reads the old text, parses it, lays the new digests over it and lets
 * manifestText sort and print the result. unescaped and manifestLine must stay mirror images, or a
 * name would not survive a merge.
 */
#include "engine/import/import_manifest.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/finder_order.h"
#include "engine/base/paths.h"

namespace tavrin {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lowered(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

// The escapes sha256sum writes: "\\", "\n" and "\r". Anything else is not a name it wrote.
std::optional<std::string> unescaped(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      result += name[i];
      continue;
    }
    // The increment steps onto the escaped character. A backslash at the very end has nothing to
    // escape, so the name is refused.
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\':
        result += '\\';
        break;
      case 'n':
        result += '\n';
        break;
      case 'r':
        result += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return result;
}

// Moves one cursor across the indent, the escape mark, the digits, the separator and the mode
// mark; what is left is the name. An empty result at any step makes the caller keep the line as
// text.
std::optional<ManifestEntry> parseLine(std::string_view line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  const bool escaped = line[at] == '\\';
  if (escaped) ++at;
  // Must come before the digit loop, which indexes the view without a bounds check.
  if (line.size() < at + 64) return std::nullopt;
  ManifestEntry entry;
  for (std::size_t i = at; i < at + 64; ++i) {
    if (!isHexDigit(line[i])) return std::nullopt;
    entry.sha256 += lowered(line[i]);
  }
  at += 64;
  if (at == line.size() || (line[at] != ' ' && line[at] != '\t')) return std::nullopt;
  ++at;
  // The mark of text (" ") or binary ("*") mode; sha256sum also reads a line without one.
  if (at < line.size() && (line[at] == ' ' || line[at] == '*')) ++at;
  // Spaces beyond the separator and the mark belong to the name: a digest, three spaces and
  // "x.JPG" give " x.JPG".
  std::string_view name = line.substr(at);
  if (name.empty()) return std::nullopt;
  if (!escaped) {
    entry.path = std::string(name);
    return entry;
  }
  auto plain = unescaped(name);
  if (!plain) return std::nullopt;
  entry.path = std::move(*plain);
  return entry;
}

}  // namespace

Manifest parseManifest(std::string_view text) {
  Manifest manifest;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final line feed, end is npos and end + 1 would wrap to 0, so nothing would be
    // removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (auto entry = parseLine(line)) {
      manifest.entries.push_back(std::move(*entry));
    } else {
      manifest.otherLines.emplace_back(line);
    }
  }
  return manifest;
}

std::string manifestLine(const ManifestEntry& entry) {
  // Unescaped, a line feed in a name would split the entry into two lines.
  const bool escape = entry.path.find_first_of("\\\n\r") != std::string::npos;
  std::string line;
  line.reserve(entry.path.size() + 70);
  if (escape) line += '\\';
  line += entry.sha256;
  line += "  ";
  if (!escape) return line + entry.path;
  for (const char c : entry.path) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  return line;
}

std::string manifestText(std::vector<ManifestEntry> entries, const std::vector<std::string>& otherLines) {
  sortPathsInFinderOrder(entries, [](const ManifestEntry& entry) -> const std::string& { return entry.path; });
  std::string text;
  for (const ManifestEntry& entry : entries) text += manifestLine(entry) + '\n';
  for (const std::string& line : otherLines) text += line + '\n';
  return text;
}

bool isListablePath(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  // The bound includes size() so that the empty component after a trailing slash is seen: for
  // "RAW/" the second round begins at 4 and is refused.
  for (std::size_t begin = 0; begin <= relative.size();) {
    const std::size_t slash = std::min(relative.find('/', begin), relative.size());
    const std::string_view component = relative.substr(begin, slash - begin);
    if (component.empty() || component == "." || component == "..") return false;
    begin = slash + 1;
  }
  return relative.find('\0') == std::string_view::npos;
}

void mergeIntoManifest(const std::string& folder, const std::map<std::string, std::string>& digests) {
  const std::string path = joinPath(folder, kManifestName);
  std::string old;
  try {
    old = readWholeFile(path);
  } catch (const Error& error) {
    // Only a manifest that is not there yet may be started afresh.
    if (error.domain() != kPosixDomain || error.code() != ENOENT) throw;
  }
  Manifest manifest = parseManifest(old);

  std::vector<ManifestEntry> entries;
  std::unordered_map<std::string, std::size_t> listed;
  for (ManifestEntry& entry : manifest.entries) {
    // The first line of a path wins and later duplicates are dropped. The index is built from
    // entry.path before the next line moves it away.
    if (!listed.emplace(entry.path, entries.size()).second) continue;
    entries.push_back(std::move(entry));
  }
  for (const auto& [relative, digest] : digests) {
    if (const auto found = listed.find(relative); found != listed.end()) {
      entries[found->second].sha256 = digest;
    } else {
      entries.push_back({relative, digest});
    }
  }

  const std::string text = manifestText(std::move(entries), manifest.otherLines);
  // The whole text is compared, so blank lines, upper-case digits or another order also cause one
  // rewrite. With no manifest and no digests both are empty and no file appears.
  if (text != old) writeFileAtomically(path, text);
}

}  // namespace tavrin

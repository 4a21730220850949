/*
 * Brings path texts into comparable forms and takes them apart or joins them. Most functions look
 * at the text alone, while resolving asks the disk. The resolver class remembers each folder's
 * resolved form and joins the last component to it, which is right only when that component is no
 * link. Both of its lookups therefore establish this first and otherwise resolve the whole path.
 */
#include "engine/base/paths.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace tavrin {
namespace {

std::string workingFolder() {
  std::vector<char> buffer(PATH_MAX);
  // ERANGE means the buffer was too small, so it doubles until the path fits; other failures fall
  // back to the root.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string standardizedPath(std::string_view path) {
  std::string absolute =
      !path.empty() && path.front() == '/' ? std::string(path) : workingFolder() + "/" + std::string(path);
  // These are views into `absolute`, which must stay unchanged until the result is built. For
  // "/a//b/./../c/" the list goes a, then a b, then a, then a c, giving "/a/c".
  std::vector<std::string_view> parts;
  std::string_view rest = absolute;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

std::string resolvedPath(std::string_view path) {
  std::string standardized = standardizedPath(path);
  // Walk back to the longest prefix that exists, resolve it, and put the rest back on.
  std::string head = standardized;
  std::string tail;
  while (true) {
    // With a null buffer realpath allocates the result, which is copied and then freed.
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string resolved = real;
      ::free(real);
      return tail.empty() ? resolved : joinPath(resolved, tail);
    }
    // The parent of "/" is "/" again, so without this exit the loop would not end.
    if (head == "/") return standardized;
    const std::string name = lastComponent(head);
    // Components are put in front as the head shrinks: if only "/a" of "/a/x/y" exists, the tail
    // goes from "y" to "x/y" and is joined to the resolved "/a".
    tail = tail.empty() ? name : name + "/" + tail;
    head = parentPath(head);
  }
}

std::string PathResolver::resolved(std::string_view path) {
  std::string standardized = standardizedPath(path);
  // The root has no last component to look up in a folder.
  if (standardized == "/") return standardized;
  struct stat status {};
  const FolderHandles::Location at = handles_.locate(standardized);
  // A link, or a path that does not exist (or cannot be examined), takes the whole walk.
  if (::fstatat(at.folder, at.name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode))
    return resolvedPath(standardized);
  return joinPath(resolvedFolder(parentPath(standardized)), lastComponent(standardized));
}

// Callers pass the parent of a standardized path, so different spellings of one folder share one
// entry.
std::string PathResolver::resolvedFolder(const std::string& folder) {
  auto found = folders_.find(folder);
  if (found == folders_.end()) found = folders_.emplace(folder, resolvedPath(folder)).first;
  return found->second;
}

std::string PathResolver::resolvedReadable(const std::string& path, bool& readable) {
  // Absent when the open fails, false when something other than a regular file opened. O_NONBLOCK
  // keeps a named pipe without a writer from blocking the open.
  const auto opensAsRegularFile = [](int folder, const char* name, int flags) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) return std::optional<bool>();
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return std::optional<bool>(regular);
  };
  // Only a path that is its own standardized form names the same file in both questions.
  if (path != "/" && standardizedPath(path) == path) {
    const FolderHandles::Location at = handles_.locate(path);
    // Opened without following: the last component is no link, so only its folder is resolved.
    if (const auto regular = opensAsRegularFile(at.folder, at.name, O_NOFOLLOW)) {
      readable = *regular;
      return joinPath(resolvedFolder(parentPath(path)), lastComponent(path));
    }
  }
  // Reached for "/", a path not in standardized form, or one the first open refused, such as a
  // link, which this open follows.
  const FolderHandles::Location at = handles_.locate(path);
  readable = opensAsRegularFile(at.folder, at.name, 0).value_or(false);
  return resolved(path);
}

bool isInside(std::string_view path, std::string_view folder) {
  // "/" already ends in a slash, so the general test would look for a second one.
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  // The slash check keeps "/ab" out of "/a", and the length check keeps out "/a" itself and "/a/".
  return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

bool overlaps(std::string_view a, std::string_view b) { return a == b || isInside(a, b) || isInside(b, a); }

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string lowercaseExtension(std::string_view name) {
  const std::string last = lastComponent(name);
  const std::size_t dot = last.rfind('.');
  // A leading dot starts no extension: ".jpg" gives "", while "a.tar.GZ" gives "gz".
  if (dot == std::string::npos || dot == 0) return "";
  std::string extension = last.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

std::string deletingExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // The dot must lie beyond the first character of the last component. "/a.b/c" has its dot at 2
  // and last slash at 4, and "x/.jpg" has them at 2 and 1, so both stay whole.
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot <= slash + 1))
    return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  // An empty folder also gets the slash, so the result is then "/" plus the name.
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace tavrin

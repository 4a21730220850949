// Path texts as the engine compares them. A standardized path is absolute with "." and ".."
// resolved textually and no symbolic link followed; a resolved path also has its symbolic
// links resolved. Pure functions except where they read the disk; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/base/folder_handles.h"

namespace tavrin {

// Absolute (relative to the working folder), "." dropped, ".." applied to the text, repeated
// and trailing slashes removed. Never touches the disk beyond asking for the working folder.
std::string standardizedPath(std::string_view path);

// The standardized path with every symbolic link of its existing leading part resolved; the
// part that does not exist is appended unchanged.
std::string resolvedPath(std::string_view path);

// resolvedPath of many paths that share folders, as the photos of one import do: each folder
// is resolved once, and each path then costs one attribute read of its last component (a
// resolved path costs one link read per component). Gives what resolvedPath gives, as of the
// folder's first resolution. One object per task, on one thread.
class PathResolver {
 public:
  std::string resolved(std::string_view path);
  // resolved(), and whether the path opens for reading as a regular file (following a final
  // link, as a reader would): a standardized path not ending in a link is opened once for both.
  std::string resolvedReadable(const std::string& path, bool& readable);

 private:
  std::string resolvedFolder(const std::string& folder);

  std::unordered_map<std::string, std::string> folders_;  // standardized -> resolved
  FolderHandles handles_;                                 // for the last components' reads
};

// `path` begins with `folder` followed by a slash. Every other path lies inside "/".
bool isInside(std::string_view path, std::string_view folder);
// Equal, or one lies inside the other.
bool overlaps(std::string_view a, std::string_view b);

// The last component ("IMG_1.CR3" of "/a/IMG_1.CR3"); "/" for "/".
std::string lastComponent(std::string_view path);
// The folder part ("/a" of "/a/b"; "/" of "/a").
std::string parentPath(std::string_view path);
// The extension after the last dot of the last component, lower-cased (ASCII); "" when none.
std::string lowercaseExtension(std::string_view name);
// The name without its extension.
std::string deletingExtension(std::string_view name);
// `folder` + "/" + `name`, without doubling the slash of "/".
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace tavrin

// The walk of a folder tree shared by the folder scan, the import's photo count and the folder
// comparison: depth first, each folder's entries in the file system's order, a folder's contents
// right after the folder itself. Hidden entries (names beginning with ".") are neither delivered
// nor descended into; packages (folders named *.app, *.bundle, *.framework, *.photoslibrary) are
// delivered but not descended into; symbolic links are delivered as themselves and never
// followed. Thread-safe: a walk touches no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace tavrin {

// What an entry is, as its folder's listing tells.
enum class EntryType { regular, directory, symbolicLink, other };

// What a scan needs to know about one entry, read without following a final symbolic link.
struct FileAttributes {
  bool regular = false;
  bool directory = false;
  bool symbolicLink = false;
  std::int64_t size = 0;
};

struct WalkEntry {
  std::string path;        // the root's path joined with the path inside the tree
  std::string name;        // last component
  bool directory = false;  // a real folder; a symbolic link to one is not
  // From the listing, which costs no look at the entry itself; where the file system lists no
  // types the walk asks lstat, and the type is absent when that fails.
  std::optional<EntryType> type;
  // For the entries the walk was asked to prefetch: their attributes, read while their folder
  // was listed, or the errno that reading them failed with. Neither for the others.
  std::optional<FileAttributes> attributes;
  int attributesError = 0;
};

// Answers true to go on, false to stop the walk.
using WalkVisitor = std::function<bool(const WalkEntry& entry)>;
// A folder inside the tree could not be read (`path` names it). Answers true to go on with the
// rest of the tree, false to stop the walk.
using WalkFailure = std::function<bool(const std::string& path, const Error& error)>;
// Names of entries that are not folders whose attributes the walk reads as it lists their
// folder: relative to the open folder, which spares the kernel a lookup of the whole path.
using WalkPrefetch = std::function<bool(std::string_view name)>;

// Walks the tree below `root` (a path whose final component is not followed if it is a
// symbolic link). Answers false, having visited nothing, when the root cannot be opened as a
// folder; true otherwise, also when the walk was stopped.
bool walkFolder(const std::string& root, const WalkVisitor& visit, const WalkFailure& failed,
                const WalkPrefetch& prefetch = {});

bool isHiddenName(std::string_view name);
// A folder name that the desktop presents as one document.
bool isPackageName(std::string_view name);

// Throws Error (domain "POSIX") when the entry cannot be examined.
FileAttributes readAttributes(const std::string& path);

}  // namespace tavrin

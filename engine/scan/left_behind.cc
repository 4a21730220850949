/*
 * Sorts a card's files into photos, files that belong to the camera or file system, and the rest,
 * which it reports. findLeftBehind asks isCardSystemFile first, then isPhotoName, and holds
 * regular XMP files back until the walk is over, when each is looked up among its folder's photos.
 * sidecarsOf answers the reverse question for one photo by listing its folder. Extensions and
 * sidecar names are compared in ASCII lower case, while reported paths keep their spelling.
 */
#include "engine/scan/left_behind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"

namespace tavrin {
namespace {

// Changes only A to Z, whatever the locale; the bytes of multi-byte UTF-8 characters are all above
// that range and pass unchanged.
std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return result;
}

// Without the dot. A leading dot starts a name, not an extension, so ".xmp" has none; "a.JPG.XMP"
// gives "xmp".
std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string() : lowered(name.substr(dot + 1));
}

// Cuts at the last dot only: "IMG_0001.JPG.XMP" gives "IMG_0001.JPG", which is how findLeftBehind
// matches a sidecar named after the photo's full name.
std::string stemOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// Housekeeping a camera writes beside the photos: Canon's catalogue (.CTG), Nikon's index
// (NIKON001.DSC), the DCF print order (MISC/*.MRK), Sony's AVF_INFO index files. Videos, their
// thumbnails and clip files are never housekeeping: formatting would lose them.
constexpr std::array kSystemExtensions = {"ctg", "dsc", "mrk", "bnp", "int", "inp", "ind"};
// Folders the file system keeps at a card's root.
constexpr std::array kSystemRootFolders = {"system volume information", "$recycle.bin", "lost+found"};

std::string firstComponent(std::string_view relative) {
  return std::string(relative.substr(0, std::min(relative.find('/'), relative.size())));
}

}  // namespace

bool isPhotoName(std::string_view name) {
  const std::string extension = extensionOf(name);
  return isRawExtension(extension) || isJpgExtension(extension);
}

bool isCardSystemFile(std::string_view relative) {
  // Anything in a hidden folder, or hidden itself.
  for (std::size_t begin = 0; begin < relative.size();) {
    const std::size_t slash = std::min(relative.find('/', begin), relative.size());
    if (isHiddenName(relative.substr(begin, slash - begin))) return true;
    begin = slash + 1;
  }
  const std::size_t slash = relative.rfind('/');
  const std::string name(relative.substr(slash == std::string_view::npos ? 0 : slash + 1));
  const std::string root = lowered(firstComponent(relative));
  if (root != relative &&
      std::find(kSystemRootFolders.begin(), kSystemRootFolders.end(), root) != kSystemRootFolders.end())
    return true;
  const std::string extension = extensionOf(name);
  return std::find(kSystemExtensions.begin(), kSystemExtensions.end(), extension) != kSystemExtensions.end();
}

std::vector<std::string> sidecarsOf(const std::string& photoPath) {
  std::vector<std::string> found;
  const std::string folder = parentPath(photoPath);
  const std::string name = lastComponent(photoPath);
  // For IMG_0001.JPG these are "img_0001.jpg.xmp" and "img_0001.xmp". A RAW and a JPG of one stem
  // therefore both find the second file.
  const std::string wanted[] = {lowered(name) + ".xmp", lowered(stemOf(name)) + ".xmp"};
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = lowered(entry->d_name);
    if (candidate != wanted[0] && candidate != wanted[1]) continue;
    const std::string path = joinPath(folder, entry->d_name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) found.push_back(path);
  }
  ::closedir(dir);
  // readdir gives entries in no set order; sorting makes the result the same on each call.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<LeftBehindFile> findLeftBehind(const std::string& root) {
  std::vector<LeftBehindFile> left;
  // folder → lower-cased names of its photos and their stems, to pair sidecars.
  std::map<std::string, std::map<std::string, std::string>> photosByFolder;
  std::vector<LeftBehindFile> xmps;
  const std::string base = standardizedPath(root);
  const auto relativeOf = [&](const std::string& path) {
    return path.size() > base.size() ? path.substr(base == "/" ? 1 : base.size() + 1) : std::string();
  };
  const bool walked = walkFolder(
      base,
      [&](const WalkEntry& entry) {
        const std::string relative = relativeOf(entry.path);
        if (isCardSystemFile(relative)) return true;
        // An entry whose type is not known counts as not regular, so it is reported as left behind
        // even under a photo's name.
        const bool regular = entry.type ? *entry.type == EntryType::regular : false;
        if (entry.directory) {
          // A folder the desktop shows as one document is never walked into: it goes as a whole.
          if (isPackageName(entry.name)) left.push_back({entry.path, "other", 0, std::nullopt});
          return true;
        }
        if (regular && isPhotoName(entry.name)) {
          auto& names = photosByFolder[parentPath(entry.path)];
          names[lowered(entry.name)] = entry.path;
          // emplace keeps the first photo met: with IMG_0001.CR3 walked before IMG_0001.JPG, the
          // key "img_0001" stays with the CR3, and IMG_0001.xmp is reported as its sidecar. The
          // full-name key above still leads to each photo separately.
          names.emplace(lowered(stemOf(entry.name)), entry.path);
          return true;
        }
        struct stat status {};
        // lstat gives a link's own size, not its target's. A file that cannot be examined is still
        // reported, with 0 bytes.
        const std::int64_t bytes = ::lstat(entry.path.c_str(), &status) == 0 ? status.st_size : 0;
        LeftBehindFile file{entry.path, "other", bytes, std::nullopt};
        if (regular && extensionOf(entry.name) == "xmp")
          xmps.push_back(std::move(file));
        else
          left.push_back(std::move(file));
        return true;
      },
      [&](const std::string& path, const Error&) {
        // What is in it cannot be known, so it cannot be called safe to format.
        left.push_back({path, "unreadable", 0, std::nullopt});
        return true;
      });
  // An empty list would say that nothing is left behind, so a failed walk must throw instead of
  // returning one.
  if (!walked) throw Error::tavrin("无法读取文件夹：" + root);
  // Pairing waits until here because the walk may meet a sidecar before its photo. An XMP file
  // without a photo in the same folder keeps the kind "other".
  for (LeftBehindFile& xmp : xmps) {
    const auto folder = photosByFolder.find(parentPath(xmp.path));
    if (folder != photosByFolder.end()) {
      const auto photo = folder->second.find(lowered(stemOf(lastComponent(xmp.path))));
      if (photo != folder->second.end()) {
        xmp.kind = "sidecar";
        xmp.photo = photo->second;
      }
    }
    left.push_back(std::move(xmp));
  }
  return left;
}

}  // namespace tavrin

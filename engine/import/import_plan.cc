/*
 * Turns an import request into a plan of resolved folders, or throws an Error at the first thing
 * that rules the import out. planImport first makes sure that the photos can be read, then that no
 * source lies where copies would go, then checks the chosen layout and the backup. checkPhotos can
 * do the slow part, opening and resolving the photos, beforehand on several threads; planImport
 * takes its result or does the same work itself. Of the functions here only checkDestinationMap
 * changes the disk, by creating the folders asked for.
 */
#include "engine/import/import_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "engine/base/error.h"
#include "engine/base/folder_handles.h"
#include "engine/base/folder_name.h"
#include "engine/base/paths.h"
#include "engine/base/sha256.h"
#include "engine/base/unicode_text.h"
#include "engine/import/backup_destination.h"

namespace tavrin {
namespace {

// stat follows symbolic links, so a link to a folder counts as one. Any failure, such as a missing
// path or no permission, reads as "not a folder".
bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<std::uint64_t> folderDevice(const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_dev);
}

namespace {

// lstat also finds a symbolic link whose target is gone. Such a link must count as existing,
// because mkdir would fail on its name.
bool existsWithoutFollowing(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Opens the file to prove it can be read: a permission test would lie when running as root.
bool isReadableFile(const std::string& path, FolderHandles& folders) {
  const FolderHandles::Location at = folders.locate(path);
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The fstat below looks at
  // the file just opened, not at the path again, and refuses whatever is not a regular file.
  const int fd = ::openat(at.folder, at.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular;
}

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool beginsWithFolder(const std::string& path, const std::string& folder) { return isInside(path, folder); }

// A component of the relative path is "." or "..".
bool climbs(std::string_view relative) {
  // Like isListablePath it runs up to and including size(), but an empty component passes here.
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, slash - start);
    if (part == "." || part == "..") return true;
    start = slash + 1;
  }
  return false;
}

void checkRelativePaths(const ImportRequest& request, const std::string& root) {
  if (!isFolder(root)) throw Error::tavrin("默认导入文件夹不存在或硬盘未连接，请重新选择");
  // A set, so that each card is resolved once and not once per photo.
  std::set<std::string> sourceRoots;
  for (const Photo& photo : request.photos)
    if (photo.sourceRoot) sourceRoots.insert(*photo.sourceRoot);
  for (const std::string& sourceRoot : sourceRoots)
    if (overlaps(resolvedPath(sourceRoot), root))
      throw Error::tavrin("导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹");

  const Error invalid = Error::tavrin("导入目录结构无效或包含重名目标，请重新扫描来源文件夹");
  std::unordered_set<std::string> targets;
  targets.reserve(request.photos.size());
  for (const Photo& photo : request.photos) {
    const std::string_view relative = photo.relativePath ? std::string_view(*photo.relativePath) : "";
    if (relative.empty() || relative.front() == '/' || climbs(relative)) throw invalid;
    std::string planned = standardizedPath(joinPath(root, relative));
    // The order of the tests matters: planned is moved into the set only after it has been
    // compared with root. insert fails when an earlier photo already has this target, so two
    // photos never share one.
    if (!beginsWithFolder(planned, root) || !targets.insert(std::move(planned)).second) throw invalid;
  }
}

std::map<std::string, std::string> checkDestinationMap(const ImportRequest& request,
                                                       const std::vector<std::string>& resolvedPhotos) {
  std::vector<std::string> keys;  // distinct, in the order the photos bring them
  for (const Photo& photo : request.photos) {
    const std::string key = sourceKey(photo);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }

  std::map<std::string, std::string> accepted;
  std::vector<std::string> acceptedLowercase;
  for (const std::string& key : keys) {
    // Only keys that photos bring are looked up, so extra entries in the request have no effect,
    // while a missing one or a path that is not absolute is refused.
    const auto entry = request.importDestinations.find(key);
    if (entry == request.importDestinations.end() || entry->second.path.empty() || entry->second.path.front() != '/' ||
        hasNul(entry->second.path))
      throw Error::tavrin("请为每张卡的 RAW / JPG 选择保存文件夹");
    const std::string folder = resolvedPath(entry->second.path);
    // Folders are compared in lower case because "RAW" and "raw" are one folder on a disk that
    // ignores case. The folder used later keeps its own spelling.
    const std::string lowered = lowercased(folder);
    // Comparing with the folders accepted so far covers each pair once.
    for (const std::string& other : acceptedLowercase)
      if (overlaps(lowered, other)) throw Error::tavrin("不同存储卡或格式的保存文件夹不能相同或互相包含");
    for (const std::string& photoPath : resolvedPhotos)
      if (beginsWithFolder(photoPath, folder)) throw Error::tavrin("保存文件夹包含本次原片，请选择其他位置");
    if (entry->second.create) {
      // A new folder must be absent and its parent present, since mkdir makes one level and does
      // not accept an existing name.
      if (existsWithoutFollowing(folder))
        throw Error::tavrin("文件夹已存在，请选择‘保存到已有文件夹’补导，或修改新文件夹名称：" + lastComponent(folder));
      if (!isFolder(parentPath(folder))) throw Error::tavrin("新文件夹的保存位置不可用，请重新选择");
    } else if (!isFolder(folder)) {
      throw Error::tavrin("保存文件夹不存在或硬盘已断开，请重新选择");
    }
    accepted[key] = folder;
    acceptedLowercase.push_back(lowered);
  }
  // A second pass, so that no folder is created until all keys have passed; a request refused
  // above leaves the disk as it was.
  for (const auto& [key, folder] : accepted)
    if (request.importDestinations.at(key).create && ::mkdir(folder.c_str(), 0777) != 0) throw Error::posix(errno);
  return accepted;
}

std::map<std::string, std::string> checkSourceFolders(const ImportRequest& request) {
  std::map<std::string, std::string> trimmed;
  std::set<std::string> lowered;
  for (const auto& [key, name] : request.sourceFolders) {
    const std::optional<std::string> valid = validFolderName(name);
    if (!valid) throw Error::tavrin("请填写有效的存储卡文件夹名称");
    trimmed[key] = *valid;
  }
  // Names are compared in the form validFolderName returned and in lower case, so "Card" and
  // "card" clash.
  for (const auto& [key, name] : trimmed)
    if (!lowered.insert(lowercased(name)).second) throw Error::tavrin("不同存储卡的文件夹名称不能相同");
  return trimmed;
}

}  // namespace

// Without a recorded source root, the folder that holds the photo stands in for it.
std::string sourceRootOf(const Photo& photo) { return photo.sourceRoot ? *photo.sourceRoot : parentPath(photo.path); }

// For example "/cards/A|RAW". Keys of importDestinations must have exactly this form to be found.
std::string sourceKey(const Photo& photo) { return sourceRootOf(photo) + "|" + photo.kind; }

std::string cardFolderName(const std::string& sourceRoot) {
  const std::string standardized = standardizedPath(sourceRoot);
  std::string label = lastComponent(standardized);
  std::replace(label.begin(), label.end(), ':', '_');
  // Two cards can share a label, so eight digits of the hash of the full path tell them apart. The
  // hash covers the path before ":" is replaced, and the same path gives the same name on every
  // import.
  return "存储卡-" + label + "-" + sha256Hex(standardized).substr(0, 8);
}

std::optional<std::vector<std::string>> ImportPlan::progressDestinations() const {
  if (relativePaths) return std::vector<std::string>{root};
  if (destinationMap.empty()) return std::nullopt;
  std::vector<std::string> folders;
  for (const auto& [key, folder] : destinationMap) folders.push_back(folder);
  // The map is ordered by key, not by folder, so the folders need a sort of their own.
  std::sort(folders.begin(), folders.end());
  return folders;
}

std::vector<std::string> ImportPlan::foldersToRegister() const {
  if (destinationMap.empty()) return {root};
  // The set both sorts the folders and keeps each one once.
  std::set<std::string> folders;
  for (const auto& [key, folder] : destinationMap) folders.insert(folder);
  return {folders.begin(), folders.end()};
}

CheckedPhotos checkPhotos(const std::vector<Photo>& photos) {
  constexpr std::size_t kPhotosPerThread = 1000;
  constexpr std::size_t kMaxThreads = 4;
  const std::size_t count = photos.size();
  CheckedPhotos checked;
  checked.resolved.resize(count);
  std::vector<char> readable(count, 0);  // not vector<bool>: threads write neighbouring items
  const auto checkRange = [&](std::size_t from, std::size_t to) {
    // Each thread has its own resolver and writes only the items of its own range, so no lock is
    // needed. Both vectors must have their full size before a thread starts.
    PathResolver resolver;
    for (std::size_t i = from; i < to; ++i) {
      bool opens = false;
      checked.resolved[i] = resolver.resolvedReadable(photos[i].path, opens);
      readable[i] = opens;
    }
  };
  // One thread per full thousand photos, between 1 and 4 and no more than the processor offers;
  // hardware_concurrency may return 0, hence the max. 2500 photos give 2 threads: this one takes 0
  // to 1249 and a helper 1250 to 2499.
  const std::size_t threads =
      std::clamp<std::size_t>(count / kPhotosPerThread, 1,
                              std::min<std::size_t>(kMaxThreads, std::max(1U, std::thread::hardware_concurrency())));
  // Rounded up so that the ranges cover every photo; the min calls below cut the last one short.
  const std::size_t share = (count + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t)
    helpers.emplace_back(checkRange, std::min(count, t * share), std::min(count, (t + 1) * share));
  // The calling thread does the first share itself. The results may be read only after the joins.
  checkRange(0, std::min(count, share));
  for (std::thread& helper : helpers) helper.join();
  checked.readable.assign(readable.begin(), readable.end());
  return checked;
}

ImportPlan planImport(const ImportRequest& request, const CheckedPhotos* checked) {
  if (request.photos.empty()) throw Error::tavrin("没有需要复制的照片");
  ImportPlan plan;
  plan.root = resolvedPath(request.destination);
  plan.options = request.options;
  plan.relativePaths = request.relativePaths;
  plan.sidecars = request.sidecars;

  const std::size_t count = request.photos.size();
  // Only the sizes are compared, so the caller must pass the result for this very list in this
  // order. One of another size is ignored and the photos are checked here.
  if (checked && (checked->resolved.size() != count || checked->readable.size() != count)) checked = nullptr;
  // A path with a NUL byte names another file to the system than to us.
  FolderHandles folders;
  for (std::size_t i = 0; i < count; ++i) {
    const Photo& photo = request.photos[i];
    if (hasNul(photo.path) || !(checked ? checked->readable[i] : isReadableFile(photo.path, folders)))
      throw Error::tavrin("无法读取原片，请确认存储卡已连接，并重新选择来源扫描：" + photo.path);
  }
  for (const Photo& photo : request.photos)
    if (hasNul(photo.name) || hasNul(photo.kind) || hasNul(photo.sourceRoot.value_or("")) ||
        hasNul(photo.relativePath.value_or("")) || hasNul(photo.legacyRelativePath.value_or("")))
      throw Error::tavrin("导入目录结构无效或包含重名目标，请重新扫描来源文件夹");

  std::vector<std::string> resolvedHere;
  // Points at resolvedHere before it is filled, which is fine because nothing reads through it
  // until the block below has run.
  const std::vector<std::string>* resolvedPhotos = checked ? &checked->resolved : &resolvedHere;
  if (!checked) {
    PathResolver resolver;
    resolvedHere.reserve(count);
    for (const Photo& photo : request.photos) resolvedHere.push_back(resolver.resolved(photo.path));
  }
  // With per-card destinations the copies do not go below root, and checkDestinationMap makes this
  // test against each chosen folder instead.
  if (request.importDestinations.empty())
    for (const std::string& path : *resolvedPhotos)
      if (beginsWithFolder(path, plan.root))
        throw Error::tavrin("这个导出子文件夹中已有本次源照片，请更换导出文件夹名称；保存位置可以不变");

  if (request.relativePaths) checkRelativePaths(request, plan.root);
  if (!request.importDestinations.empty()) plan.destinationMap = checkDestinationMap(request, *resolvedPhotos);
  plan.sourceFolders = checkSourceFolders(request);

  if (request.backupDestination) {
    // A backup mirrors the layout below the root; per-card folders chosen one by one have none.
    if (!plan.destinationMap.empty() || request.options) throw Error::tavrin("备份只能用于导入到导入总目录");
    // Many photos share a source root; the set leaves one of each to resolve.
    std::set<std::string> distinct;
    for (const Photo& photo : request.photos) distinct.insert(sourceRootOf(photo));
    std::vector<std::string> sourceRoots;
    for (const std::string& sourceRoot : distinct) sourceRoots.push_back(resolvedPath(sourceRoot));
    plan.backupRoot = checkBackupRoot(*request.backupDestination, plan.root, sourceRoots, *resolvedPhotos);
  }

  // Stays unset when the root is not there yet, which is no error here: only the relative layout
  // demands an existing root.
  plan.rootDevice = folderDevice(plan.root);
  if (plan.backupRoot) plan.backupDevice = folderDevice(*plan.backupRoot);

  // Generated card folders are the fallback: card names given by the user or per-card destinations
  // take their place. RAW and JPG files of one card share an entry, since the key is the source
  // root alone.
  if (request.separateSources && request.sourceFolders.empty() && plan.destinationMap.empty())
    for (const Photo& photo : request.photos) {
      const std::string sourceRoot = sourceRootOf(photo);
      // Looked up first so that the name, which needs a hash, is computed once per card.
      if (!plan.cardFolders.count(sourceRoot))
        plan.cardFolders[sourceRoot] = joinPath(plan.root, cardFolderName(sourceRoot));
    }
  return plan;
}

}  // namespace tavrin

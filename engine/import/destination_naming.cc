// `chooseTarget` and the naming rules it applies. Existing files are compared by SHA-256
// (and, for JPGs when allowed, by the digest of their image data alone), in a fixed order, and
// the search stops at the first match.
#include "engine/import/destination_naming.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/move_without_replacing.h"
#include "engine/base/paths.h"
#include "engine/image/jpeg_image_digest.h"
#include "engine/import/digest.h"

namespace tavrin {
namespace {

constexpr const char* kCandidatePhase = "核验已有目标照片";

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string> entryNames(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw Error::posix(errno);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw Error::posix(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// One `target` call's comparison of existing files with the photo; it keeps the photo's image
// digest so that it is computed at most once however many candidates there are.
class Matcher {
 public:
  Matcher(JobContext& job, const Photo& photo, const std::string& digest, bool allowJPEGMetadataMatch)
      : job_(job),
        photo_(photo),
        digest_(digest),
        useImageDigest_(allowJPEGMetadataMatch && photo.kind == "JPG"),
        sourceStamp_(FileStamp::of(photo.path)) {}

  // The existing regular file holds the photo. Its stamp is taken before hashing and must
  // still hold afterwards, so a file being rewritten is never taken for a duplicate.
  bool matches(const std::string& path, const FileStamp& existingStamp) {
    existingDigest_ = hashFile(path, std::string(kCandidatePhase), job_);
    bool same = existingDigest_ == digest_;
    if (!same && useImageDigest_) {
      if (!sourceImage_) sourceImage_ = jpegImageDigest(photo_.path);
      if (*sourceImage_) {
        const auto existingImage = jpegImageDigest(path);
        same = existingImage && *existingImage == **sourceImage_;
      }
      if (FileStamp::of(photo_.path) != sourceStamp_) throw Error::tavrin("校验期间源文件发生变化，请重试");
    }
    if (FileStamp::of(path) != existingStamp)
      throw Error::tavrin("校验期间目标文件发生变化，请重试：" + lastComponent(path));
    return same;
  }
  // The SHA-256 of the file `matches` looked at last.
  const std::string& existingDigest() const { return existingDigest_; }

 private:
  JobContext& job_;
  const Photo& photo_;
  const std::string& digest_;
  const bool useImageDigest_;
  const std::optional<FileStamp> sourceStamp_;
  std::optional<std::optional<std::string>> sourceImage_;
  std::string existingDigest_;
};

}  // namespace

std::string destinationFolder(const Photo& photo, const std::string& root,
                              const std::optional<std::string>& folderName) {
  if (!isPlainFileName(photo.name)) throw Error::tavrin("照片文件名无效：" + photo.name);
  std::string sub;
  if (folderName) {
    sub = *folderName;
  } else if (photo.relativePath) {
    const std::size_t slash = photo.relativePath->rfind('/');
    if (slash != std::string::npos) sub = photo.relativePath->substr(0, slash);
    if (sub == ".") sub.clear();
  } else {
    sub = photo.kind;
  }
  if (sub.empty()) return root;
  // The sub-folder comes with the photo from outside; it must not lead out of the root.
  const std::string folder = joinPath(root, sub);
  const std::string standardRoot = standardizedPath(root);
  const std::string standardFolder = standardizedPath(folder);
  if (standardFolder != standardRoot && !isInside(standardFolder, standardRoot))
    throw Error::tavrin("导入目录结构无效或包含重名目标，请重新扫描来源文件夹");
  return folder;
}

NameParts splitName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numberedName(std::string_view name, std::int64_t number) {
  if (number == 1) return std::string(name);
  const NameParts parts = splitName(name);
  return parts.base + kSameNameMark + std::to_string(number) + parts.extensionPart;
}

std::optional<std::int64_t> sameNameNumber(std::string_view entry, std::string_view name) {
  if (entry == name) return 1;
  const NameParts parts = splitName(name);
  const std::string prefix = parts.base + kSameNameMark;
  const std::string& suffix = parts.extensionPart;
  if (entry.size() < prefix.size() + suffix.size() || !entry.starts_with(prefix) || !entry.ends_with(suffix))
    return std::nullopt;
  const std::string_view middle = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  // Parse as a signed decimal (a leading "+" too), then demand the canonical spelling, so that
  // "03" and "+3" never stand for 3.
  std::string_view digits = middle;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 2 || std::to_string(value) != middle) return std::nullopt;
  return value;
}

std::optional<std::string> chooseTarget(const Photo& photo, const std::string& root, const std::string& digest,
                                        const std::optional<std::string>& folderName, const DuplicateFound& duplicate,
                                        bool allowJPEGMetadataMatch, JobContext& job) {
  const std::string folder = destinationFolder(photo, root, folderName);
  createFolders(folder);
  Matcher matcher(job, photo, digest, allowJPEGMetadataMatch);
  const auto holdsPhoto = [&](const std::string& path) {
    const auto stamp = FileStamp::of(path);
    if (!stamp || !matcher.matches(path, *stamp)) return false;
    if (duplicate) duplicate(path, stamp, matcher.existingDigest());
    return true;
  };

  const std::string first = joinPath(folder, photo.name);
  if (!isOccupied(first)) return first;
  if (holdsPhoto(first)) return std::nullopt;

  // Where same-name files were kept before they got numbered names; only ever read.
  std::string legacy = joinPath(joinPath(root, kSameNameFolder), digest);
  const std::string legacyGroup = folderName ? *folderName : photo.kind;
  if (!legacyGroup.empty()) legacy = joinPath(legacy, legacyGroup);
  legacy = joinPath(legacy, photo.name);
  if (isInside(standardizedPath(legacy), standardizedPath(root)) && isOccupied(legacy) && holdsPhoto(legacy))
    return std::nullopt;

  const std::string sameDir = joinPath(folder, kSameNameFolder);
  createFolders(sameDir);
  std::vector<std::pair<std::int64_t, std::string>> candidates;
  for (std::string& entry : entryNames(sameDir))
    if (const auto number = sameNameNumber(entry, photo.name)) candidates.emplace_back(*number, std::move(entry));
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [number, entry] : candidates)
    if (holdsPhoto(joinPath(sameDir, entry))) return std::nullopt;

  for (std::int64_t number = 1;; ++number) {
    // Not a copy, so a stop need not wait for it: whatever keeps every name taken, the job
    // stays stoppable.
    job.leaveIfStopped();
    const std::string candidate = joinPath(sameDir, numberedName(photo.name, number));
    if (!isOccupied(candidate)) return candidate;
  }
}

}  // namespace tavrin

/*
 * Checks and carries out what can be done with the photos of a folder comparison: plan a copy,
 * move to the Trash, make a thumbnail, open in a viewer, measure a preview. The public functions
 * do not call each other and share only the small helpers at the top. Bad input is refused by
 * throwing a message; the Trash move, once its whole list has passed, gathers failures file by
 * file instead. Paths are standardized or resolved before they are compared, so that different
 * spellings of one place count as the same.
 */
#include "engine/compare/compare_actions.h"

#include <glib.h>
#include <sys/stat.h>

#include <set>

#include "engine/base/detached_process.h"
#include "engine/base/error.h"
#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/base/trash.h"
#include "engine/image/embedded_preview.h"
#include "engine/image/image_file.h"
#include "engine/image/thumbnail.h"
#include "engine/import/digest.h"

namespace tavrin {
namespace {

constexpr const char* kNoDestination = "请选择已存在的独立目标文件夹";
constexpr const char* kDestinationInSource = "目标文件夹必须与 RAW、JPG 源目录分开";
constexpr const char* kInvalidCopyPath = "清单路径无效，已停止复制";
constexpr const char* kSameTarget = "所选文件会写入同一目标路径，请检查重复项";
constexpr const char* kNothingToTrash = "没有选择要移入废纸篓的照片";
constexpr const char* kInvalidTrashList = "删除清单无效；请重新扫描后再试";
constexpr const char* kNotAPlainPhoto = "只允许删除扫描到的普通照片文件";
constexpr const char* kCannotRead = "无法读取照片";
constexpr const char* kCannotRender = "无法生成此照片的缩略图";
constexpr const char* kCannotEncode = "缩略图编码失败";
constexpr const char* kQuickLookKinds = "只能快速查看 RAW 或 JPG 照片";
constexpr const char* kQuickLookMissing = "照片不存在或无法读取";
constexpr int kThumbnailSide = 240;
constexpr int kThumbnailQuality = 72;

// A path inside the tree may not climb out of it.
bool hasParentPiece(std::string_view relative) {
  // Compares whole pieces, so "a/../b" is caught while "a..b" passes.
  std::size_t start = 0;
  while (start <= relative.size()) {
    // For the last piece find gives npos, which the minimum turns into the text's end; start then
    // becomes size + 1 and the loop ends.
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    if (relative.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

// Nothing stands for a file that cannot be hashed, such as a missing one; it differs from any
// digest but equals another nothing.
std::optional<std::string> digestOrNothing(const std::string& path) {
  try {
    return hashFile(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The kind must be exactly "RAW" or "JPG"; any other gives false, which makes trashCompareFiles
// refuse the list.
bool kindMatchesExtension(const std::string& kind, const std::string& path) {
  const std::string extension = lowercaseExtension(lastComponent(path));
  if (kind == "RAW") return isRawExtension(extension);
  if (kind == "JPG") return isJpgExtension(extension);
  return false;
}

std::string dataURL(std::string_view jpeg) {
  // GLib hands over a new string, to be freed with g_free once it is copied into the URL.
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
  std::string url = std::string("data:image/jpeg;base64,") + text;
  g_free(text);
  return url;
}

ImageFile openOrFail(const std::string& path) {
  std::optional<ImageFile> image = ImageFile::open(path);
  if (!image) throw Error::tavrin(kCannotRead);
  return std::move(*image);
}

}  // namespace

std::vector<CompareConflict> compareCopyPreflight(const std::vector<Photo>& files, const std::string& destination) {
  // An empty text would name the working folder, which nobody chose.
  if (destination.empty()) throw Error::tavrin(kNoDestination);
  const std::string root = resolvedPath(destination);
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) throw Error::tavrin(kNoDestination);

  std::set<std::string> targets;
  std::vector<CompareConflict> conflicts;
  for (const Photo& photo : files) {
    // Works on resolved paths, so a root reached through a link is recognised too. A photo without
    // a source root skips the test.
    if (photo.sourceRoot && overlaps(root, resolvedPath(*photo.sourceRoot))) throw Error::tavrin(kDestinationInSource);
    const std::string relative = photo.relativePath.value_or(photo.name);
    // Standardizing makes "new/x.CR3" and "new/./x.CR3" one target, which the set below then
    // refuses as a duplicate.
    const std::string target = standardizedPath(joinPath(root, relative));
    if (relative.starts_with('/') || hasParentPiece(relative) || !isInside(target, root) || relative == ".")
      throw Error::tavrin(kInvalidCopyPath);
    if (!targets.insert(target).second) throw Error::tavrin(kSameTarget);
    struct stat existing {};
    // lstat does not follow links, so even a dangling link counts as a taken target.
    if (::lstat(target.c_str(), &existing) != 0) continue;
    // Two digests that cannot be read compare equal, as the page expects.
    conflicts.push_back(CompareConflict{relative, photo.name, digestOrNothing(photo.path) == digestOrNothing(target)});
  }
  return conflicts;
}

TrashResult trashCompareFiles(const std::vector<Photo>& files) {
  if (files.empty()) throw Error::tavrin(kNothingToTrash);
  std::set<std::string> seen;
  for (const Photo& photo : files) {
    // A missing root would name the working folder: refused like any root that is no path.
    const std::string root = photo.sourceRoot && !photo.sourceRoot->empty() ? resolvedPath(*photo.sourceRoot) : "";
    const std::string path = standardizedPath(photo.path);
    const std::string resolved = resolvedPath(photo.path);
    const std::string relative = photo.relativePath.value_or("");
    // The record must agree with itself: root plus relative path has to give exactly path. The
    // resolved file must lie inside the root as well, so a link leading out of it fails. The
    // insert fails on a path already seen, so a photo listed twice refuses the whole list.
    const bool valid = root.starts_with('/') && !relative.empty() && !relative.starts_with('/') &&
                       !hasParentPiece(relative) && kindMatchesExtension(photo.kind, path) &&
                       standardizedPath(joinPath(root, relative)) == path && isInside(resolved, root) &&
                       seen.insert(path).second;
    if (!valid) throw Error::tavrin(kInvalidTrashList);
    // Throws its own message when the file is gone. A link that stays inside the root gets past
    // the test above and is refused here.
    const FileAttributes attributes = readAttributes(path);
    if (!attributes.regular || attributes.symbolicLink) throw Error::tavrin(kNotAPlainPhoto);
  }

  TrashResult result;
  // Begins only after every entry has passed; from here a failure concerns one file and the rest
  // go on.
  for (const Photo& photo : files) {
    try {
      moveToTrash(standardizedPath(photo.path));
      // GIO does not tell where in the Trash the file went.
      result.moved.push_back(photo.path);
    } catch (const Error& error) {
      result.errors.push_back(photo.path + "：" + error.message());
    }
  }
  return result;
}

std::string compareThumbnail(const std::string& path) {
  const ImageFile image = openOrFail(path);
  // The extension decides, not the content: a JPEG named .nef gives its embedded preview.
  if (isRawExtension(lowercaseExtension(lastComponent(path)))) {
    const std::optional<EmbeddedPreview> preview = embeddedPreview(image);
    if (!preview) throw Error::tavrin(kNoEmbeddedPreviewMessage);
    const std::optional<std::string> jpeg = uprightPreviewJpeg(*preview, kThumbnailQuality);
    if (!jpeg) throw Error::tavrin(kCannotEncode);
    return dataURL(*jpeg);
  }
  const Thumbnail thumbnail = renderThumbnail(path, kThumbnailSide, kThumbnailQuality);
  if (!thumbnail.rendered) throw Error::tavrin(kCannotRender);
  if (!thumbnail.jpeg) throw Error::tavrin(kCannotEncode);
  return dataURL(*thumbnail.jpeg);
}

void compareQuickLook(const std::string& path, const std::string& viewer) {
  const std::string standardized = standardizedPath(path);
  // The extension is judged before the attributes are read, so an empty path or a .tif is refused
  // by kind even when no such file exists.
  const std::string extension = lowercaseExtension(lastComponent(standardized));
  if (!isRawExtension(extension) && !isJpgExtension(extension)) throw Error::tavrin(kQuickLookKinds);
  const FileAttributes attributes = readAttributes(standardized);
  if (!attributes.regular || attributes.symbolicLink) throw Error::tavrin(kQuickLookMissing);
  startDetached({viewer, standardized});
}

std::map<std::string, std::int64_t> previewInfo(const std::string& path) {
  const ImageFile image = openOrFail(path);
  const std::optional<EmbeddedPreview> preview = embeddedPreview(image);
  if (!preview) throw Error::tavrin(kNoEmbeddedPreviewMessage);
  return {{"width", preview->width}, {"height", preview->height}};
}

}  // namespace tavrin

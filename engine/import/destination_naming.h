// The naming rules of the import destination: which folder receives a photo, the numbered
// names of same-name files. Pure functions, thread-safe; what counts as a taken name is
// `isOccupied` (engine/base/move_without_replacing.h). `chooseTarget` applies them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/jobs/job_context.h"
#include "engine/records/file_stamp.h"
#include "engine/records/records.h"

namespace tavrin {

inline constexpr const char* kSameNameFolder = "同名文件";
inline constexpr const char* kSameNameMark = "_同名";

// root/sub-folder for the photo: `folderName` when present (empty: root itself), else the
// directory part of its `relativePath` (empty or ".": root), else its `kind`. Throws Error when
// the photo's name is not a plain file name or the folder would lie outside `root`.
std::string destinationFolder(const Photo& photo, const std::string& root,
                              const std::optional<std::string>& folderName);

// "IMG_0001.CR2" → {"IMG_0001", ".CR2"}; a name without an extension (".hidden" included) has
// the empty extension part.
struct NameParts {
  std::string base;
  std::string extensionPart;
};
NameParts splitName(std::string_view name);

// `name` for 1, else base + "_同名" + n + extension part.
std::string numberedName(std::string_view name, std::int64_t number);

// The number of a "同名文件" entry for the photo `name`: 1 for the name itself, n ≥ 2 for a
// numbered name written exactly as `numberedName` writes it; absent for anything else.
std::optional<std::int64_t> sameNameNumber(std::string_view entry, std::string_view name);

// Told where a file identical to the photo was found, with its stamp taken before hashing and
// the SHA-256 of its bytes (which differs from the photo's when only its image data matched).
using DuplicateFound =
    std::function<void(const std::string& path, const std::optional<FileStamp>& stamp, const std::string& sha256)>;

// Where the photo with content `digest` must be written under `root`: its own name in its
// destination folder when free, else a free name in that folder's "同名文件" sub-folder.
// Absent when a file with the same content is already at one of the places the photo could
// have been stored (then `duplicate`, when given, is told which). With
// `allowJPEGMetadataMatch`, a JPG also matches a file whose image data alone is the same.
// Creates the folders it needs; throws Error (file system errors; "校验期间…" when a
// compared file changes while it is read). Hashing shows as progress of `job`, and a stop of
// `job` ends the search for a free name.
std::optional<std::string> chooseTarget(const Photo& photo, const std::string& root, const std::string& digest,
                                        const std::optional<std::string>& folderName, const DuplicateFound& duplicate,
                                        bool allowJPEGMetadataMatch, JobContext& job);

}  // namespace tavrin

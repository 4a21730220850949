// The naming rules of the import destination: which folder receives a photo, the numbered
// names of same-name files. Pure functions, thread-safe; what counts as a taken name is
// `isOccupied` (engine/base/move_without_replacing.h). Engine::target (destination_naming.cc)
// applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tavrin

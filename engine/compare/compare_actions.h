// The actions on a comparison's files: copy preflight, move to the Trash, thumbnail, quick look
// and preview size. They keep no state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/records/records.h"

namespace tavrin {

// The photos' targets under `destination` (their relative paths, else their names) that are
// already taken, with whether the file there has the same content. Throws the first invalid
// entry's message; nothing is written.
std::vector<CompareConflict> compareCopyPreflight(const std::vector<Photo>& files, const std::string& destination);

struct TrashResult {
  std::vector<std::string> moved;   // each file's new path in the Trash (its old path if unknown)
  std::vector<std::string> errors;  // path + "：" + the reason, one per file not moved
};
// Moves the compared photos to the freedesktop Trash, never deleting any. Every entry is
// validated first; the first invalid one throws its message and nothing is moved.
TrashResult trashCompareFiles(const std::vector<Photo>& files);

// A "data:image/jpeg;base64,…" thumbnail: a RAW file's embedded preview upright at its stored
// size, any other image rendered from the full image, upright, at most 240 pixels. Throws.
std::string compareThumbnail(const std::string& path);

// Opens the RAW or JPG photo in `viewer` (the desktop's: `xdg-open`), detached; returns once
// the viewer is started. Throws.
void compareQuickLook(const std::string& path, const std::string& viewer);

// The upright size of the file's embedded preview: {"width": w, "height": h}. Throws.
std::map<std::string, std::int64_t> previewInfo(const std::string& path);

}  // namespace tavrin

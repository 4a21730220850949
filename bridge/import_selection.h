// "start" by handle: the photos a selection names in the page's kept lists, and where each
// lands below the import root, by the same rule as the page's plan (ROOT/SESSION/<RAW or JPG
// folder>/NAME; a name taken twice goes one level deeper, into a folder named after its card
// and card folder, and keeps the plain place as its legacy path). Thread-safe (pure).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bridge/photo_lists.h"
#include "engine/records/json_fields.h"

namespace tavrin {

// `selection` is an array of {"list": handle, "ranges": [[from, to], ...]}, ranges of row
// indexes (to excluded), ascending and apart. Throws "照片列表已关闭，请重新扫描" for a list
// that is gone, "所选照片无效，请重新扫描来源文件夹" for a selection of another shape.
std::vector<Photo> selectedPhotos(const PhotoLists& lists, const Json& selection);

// Sets relativePath (and legacyRelativePath for a nested one) of every photo. Throws
// "导入目录结构无效或包含重名目标，请重新扫描来源文件夹" when two photos would still share a place.
void placePhotos(std::vector<Photo>& photos, const std::string& session,
                 const std::map<std::string, std::string>& folderNames);

}  // namespace tavrin

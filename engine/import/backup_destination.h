// The checks of a backup destination, the second copy of an import on another disk: it must be
// there, apart from the main import root, off the card and on a disk of its own. Used by the
// planning of a job and by the page's check before it offers the folder. Thread-safe (no
// shared state).
#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Checks `backup` (absolute) against the resolved main root and the resolved source roots and
// photo paths of the import, in this order, and throws the first failure (domain "Tavrin"):
// "备份文件夹不存在或硬盘未连接，请重新选择" (not a folder that can be reached),
// "备份文件夹不能与导入总目录相同或互相包含",
// "备份文件夹不能放在存储卡或来源所在的磁盘上，请选择另一块磁盘" (overlaps a source or shares its disk),
// "备份文件夹与导入总目录在同一块磁盘上，请选择另一块磁盘" (also two partitions of one disk).
// A main root that cannot be examined is left to the main root's own check. Returns the
// resolved backup root.
std::string checkBackupRoot(const std::string& backup, const std::string& mainRoot,
                            const std::vector<std::string>& sourceRoots, const std::vector<std::string>& photos = {});

}  // namespace tavrin

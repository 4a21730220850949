// The choice and check of the folder an export writes into. Reads the disk but keeps no
// state; thread-safe.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// Without a name: `root` itself, exactly as given, once it is known to be a folder. With a
// name: the folder `name` (trimmed of white space at both ends) inside `root`, which need not
// exist yet; it is not created here. Throws Error:
//   "请选择有效的导出位置"                 root is missing or not a folder;
//   "请填写有效的导出文件夹名称"           the name is empty, over 100 characters, "." or
//                                         "..", ends with ".", or holds / \ : * ? " < > |
//                                         or a control or format character;
//   "这个名称已被文件占用，请换一个文件夹名称" something other than a folder has that name;
//   the file system's error when root or the named entry cannot be examined.
std::string exportDirectory(const std::string& root, const std::optional<std::string>& name);

}  // namespace tavrin

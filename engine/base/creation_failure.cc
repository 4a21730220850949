/*
 * Maps an error number to a short reason, then builds one message around it from the file's name,
 * the system's text and the partial path.
 */
#include "engine/base/creation_failure.h"

#include <cerrno>

namespace tavrin {

std::string creationFailureReason(int errnum) {
  switch (errnum) {
    case EPERM:
    case EACCES:
      return "目标目录没有写入权限";
    case ENOENT:
      return "目标目录不存在或存储设备已断开";
    case ENOTDIR:
      return "目标路径中的某一项不是文件夹";
    case ENOSPC:
      return "目标磁盘空间不足";
    case EROFS:
      return "目标位置为只读";
    case ENAMETOOLONG:
      return "目标路径过长";
    case EDQUOT:
      return "目标磁盘配额已用完";
    // Numbers without a case of their own stay identifiable, since creationFailure adds the number
    // and the system's text.
    default:
      return "系统未能创建目标文件";
  }
}

Error creationFailure(int errnum, const std::string& name, const std::string& partialPath) {
  const Error system = Error::posix(errnum);
  return Error(kPosixDomain, errnum,
               "无法创建目标文件：" + name + "。" + creationFailureReason(errnum) + "（系统错误 " +
                   std::to_string(errnum) + "：" + system.message() + "；目标路径：" + partialPath + "）");
}

}  // namespace tavrin

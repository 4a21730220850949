// The error raised when a partial file cannot be created in a destination: the reason in the
// user's words, chosen from the error number, with the system's own text and the path.
// Thread-safe.
#pragma once

#include <string>

#include "engine/base/error.h"

namespace tavrin {

// The reason text for an error number of a failed exclusive create.
std::string creationFailureReason(int errnum);

// Domain "POSIX", the error number as code, and "无法创建目标文件：NAME。REASON（系统错误 N：TEXT；目标路径：PATH）".
Error creationFailure(int errnum, const std::string& name, const std::string& partialPath);

}  // namespace tavrin

/*
 * Finds the interface folder and turns a folder into a base URL. Candidate paths pass through one
 * check, which resolves symbolic links and accepts only an existing directory.
 */
#include "app/interface_folder.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

std::string executableFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so one byte is kept back for it.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string text = path;
  return text.substr(0, text.rfind('/'));
}

std::optional<std::string> resolvedFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  struct stat status {};
  if (stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

std::optional<std::string> interfaceFolder(const std::optional<std::string>& given) {
  // A given folder that fails the check yields nothing; the built-in places are not tried instead.
  if (given) return resolvedFolder(*given);
  const std::string bin = executableFolder();
  if (auto folder = resolvedFolder(bin + "/../ui")) return folder;
  return resolvedFolder(bin + "/../share/tavrin/ui");
}

std::string folderBaseUri(const std::string& folder) {
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  // Without the closing "/", relative links would resolve against the folder's parent.
  const std::string base = std::string(uri != nullptr ? uri : "file:///") + "/";
  g_free(uri);
  return base;
}

}  // namespace tavrin

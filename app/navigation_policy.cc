#include "app/navigation_policy.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>

namespace tavrin {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// The real path of the longest existing prefix, with the rest appended as it stands, so a
// symbolic link inside the folder that leads out of it is seen for what it is.
std::string resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  return resolvedPath(path.substr(0, slash)) + path.substr(slash);
}

}  // namespace

bool navigationAllowed(const std::string& uri, const std::string& folder) {
  if (uri == "about:blank") return true;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (parsed == nullptr) return false;
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> owner(parsed, g_uri_unref);
  if (g_ascii_strcasecmp(g_uri_get_scheme(parsed), "file") != 0) return false;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && host[0] != '\0' && g_ascii_strcasecmp(host, "localhost") != 0) return false;
  // An escaped "/" makes the text NULL: it could otherwise become a separator for ".." to fold.
  const GText decoded(g_uri_unescape_string(g_uri_get_path(parsed), "/"));
  if (decoded == nullptr || decoded.get()[0] != '/') return false;
  const GText folded(g_canonicalize_filename(decoded.get(), "/"));
  const std::string path = resolvedPath(folded.get());
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace tavrin

// Engine::exportPhoto. The JPG conversion is not built yet; until it is, an export fails each
// photo with a plain message instead of pretending.
#include "engine/engine.h"
#include "engine/error.h"

namespace tavrin {

bool Engine::exportPhoto(const Photo&, const std::string&, const ExportOptions&) {
  throw Error::tavrin("尚未提供导出功能");
}

}  // namespace tavrin

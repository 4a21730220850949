#include "bridge/services.h"

namespace tavrin {

Progress currentJobStatus(const Services& services) {
  // Wiring point for the copy task manager: its status without an identifier. Before any job
  // that status is the catalog engine's own idle progress, which is what this answers now.
  return services.engine->progressSnapshot();
}

}  // namespace tavrin

/*
 * Reads through the shared task manager and keeps no state itself.
 */
#include "bridge/services.h"

namespace tavrin {

Progress currentJobStatus(const Services& services) { return services.tasks->status(std::nullopt); }

}  // namespace tavrin

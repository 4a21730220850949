#include "bridge/services.h"

namespace tavrin {

Progress currentJobStatus(const Services&) {
  // Wiring point for the copy task manager: its status without an identifier.
  return Progress{};
}

}  // namespace tavrin

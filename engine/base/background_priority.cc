#include "engine/base/background_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin {
namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

}  // namespace

void lowerThisThreadsPriority() noexcept {
  // On Linux a thread's id names it alone for both calls.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, thread, 19);
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(thread), kIoprioClassIdle << kIoprioClassShift);
}

}  // namespace tavrin

// Work that must give way to everything else the program does (the decode check beside a
// copy): the calling thread's processor share and its disk reads are put last. Best effort: a
// refusal leaves the thread as it was. Call from the thread to lower.
#pragma once

namespace tavrin {

// Nice 19 and the idle I/O class for the calling thread only.
void lowerThisThreadsPriority() noexcept;

}  // namespace tavrin

// One run of the card-mount agent: list the camera cards under the mount roots, compare them
// with the list saved by the previous run, save the new list, and start the application when
// a card has appeared since. The service manager runs it on every change under the mount
// roots; it keeps no state but its state file. Single-threaded; never throws, prints nothing.
#pragma once

#include <string>
#include <vector>

namespace tavrin {

struct CardMountAgentSetup {
  // The folders whose entries are volumes (/run/media/$USER, /media/$USER), in order.
  std::vector<std::string> mountRoots;
  // card-mounts.json: a JSON array of the card paths of the last run.
  std::string stateFile;
};

// The mount roots and state file of the user running the program. The mount roots are those
// of udisks2, or the folders in $TAVRIN_TEST_MOUNT_ROOTS (colon-separated), a setting of the
// test harness only: it lets tests put cards where they can make them.
CardMountAgentSetup cardMountAgentSetup();

// The volumes under the mount roots that are camera cards: not hidden, local, with a "DCIM"
// entry, and not a disk image. Sorted by code point; a name that is not UTF-8 has its bad
// bytes replaced, so that it is saved and compared alike.
std::vector<std::string> currentCards(const std::vector<std::string>& mountRoots);

// One run with the program's arguments (without the program path): the first is the
// application to start, "--prime" anywhere records the cards without starting anything.
void runCardMountAgent(const std::vector<std::string>& arguments, const CardMountAgentSetup& setup);

}  // namespace tavrin

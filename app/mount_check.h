// Which newly mounted volumes are announced to the page as cards: local volumes that are
// removable or ejectable, or that hold "DCIM" at their root, and that are not disk images.
// Main thread (GIO objects).
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The mount's root path when it should be announced, else nothing (also when it cannot be
// examined). `declaredCards` (a test setting) lists mount paths that count as removable and
// as no disk image.
std::optional<std::string> cardVolumePath(GMount* mount, const std::vector<std::string>& declaredCards);

}  // namespace tavrin

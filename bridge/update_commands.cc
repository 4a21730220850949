// "install-update": the user's update check.
#include "bridge/command_table.h"

namespace tavrin {
namespace {

Json installUpdate(MainContext& context, const Arguments&) {
  context.updates.check();
  return true;
}

}  // namespace

void registerUpdateCommands(CommandTable& table) { table.main("install-update", installUpdate); }

}  // namespace tavrin

// "card-open-app", "set-card-open-app": whether the card-mount agent opens the application
// when a camera card is inserted. The agent's registration is not part of this build yet.
#include "bridge/command_table.h"

namespace tavrin {
namespace {

Json cardOpenApp(MainContext&, const Arguments&) { notYetProvided("插卡自动打开"); }

// "enabled" flag, absent: false.
Json setCardOpenApp(MainContext&, const Arguments&) { notYetProvided("插卡自动打开"); }

}  // namespace

void registerCardOpenCommands(CommandTable& table) {
  table.main("card-open-app", cardOpenApp);
  table.main("set-card-open-app", setCardOpenApp);
}

}  // namespace tavrin

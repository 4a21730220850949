// "card-open-app", "set-card-open-app": whether the card-mount agent opens the application
// when a camera card is inserted.
#include "bridge/card_open_app.h"
#include "bridge/command_table.h"

namespace tavrin {
namespace {

Json cardOpenAppSetting(MainContext& context, const Arguments&) {
  return context.services.settings->flag(kCardOpenAppKey).value_or(false);
}

// "enabled": a Boolean; anything else counts as false.
Json setCardOpenApp(MainContext& context, const Arguments& arguments) {
  const std::optional<bool> enabled = arguments.flag("enabled");
  cardOpenApp(enabled.value_or(false), context.applicationPath, *context.services.settings);
  return true;
}

}  // namespace

void registerCardOpenCommands(CommandTable& table) {
  table.main("card-open-app", cardOpenAppSetting);
  table.main("set-card-open-app", setCardOpenApp);
}

}  // namespace tavrin

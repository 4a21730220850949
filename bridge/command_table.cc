/*
 * Builds the table that maps each command name to its handler. The three registration methods wrap
 * a handler in a Command tagged with its thread, filling either the main or the background slot,
 * and hand it to one private insert that refuses duplicates. Both main-thread kinds share the
 * reply-callback form, so a caller runs them alike.
 */
#include "bridge/command_table.h"

#include <stdexcept>

#include "engine/base/error.h"

namespace tavrin {

void notYetProvided(const std::string& what) { throw Error::tavrin("尚未提供：" + what); }

void CommandTable::main(std::string name, MainCommand handler) {
  Command command;
  command.thread = Command::Thread::main;
  // The handler runs before reply is called, so a handler that throws leaves the reply unsent and
  // the exception goes to whoever invoked the command.
  command.main = [handler = std::move(handler)](MainContext& context, const Arguments& arguments, ReplyCallback reply) {
    reply(Reply::success(handler(context, arguments)));
  };
  add(std::move(name), std::move(command));
}

void CommandTable::mainAsync(std::string name, MainAsyncCommand handler) {
  Command command;
  command.thread = Command::Thread::main;
  command.main = std::move(handler);
  add(std::move(name), std::move(command));
}

void CommandTable::background(std::string name, BackgroundCommand handler) {
  Command command;
  command.thread = Command::Thread::background;
  command.background = std::move(handler);
  add(std::move(name), std::move(command));
}

void CommandTable::add(std::string name, Command command) {
  // A name registered twice is a programming error in the group files.
  if (!commands_.emplace(std::move(name), std::move(command)).second)
    throw std::logic_error("command registered twice");
}

// The map's transparent comparator lets a string_view be looked up without building a std::string.
const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

// Names come out in the map's sorted order, not in registration order.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> result;
  for (const auto& [name, command] : commands_) result.push_back(name);
  return result;
}

CommandTable allCommands() {
  CommandTable table;
  registerScanCommands(table);
  registerPhotoListCommands(table);
  registerDataFolderCommands(table);
  registerFileCommands(table);
  registerImportCommands(table);
  registerListCommands(table);
  registerCompareCommands(table);
  registerExportCommands(table);
  registerSettingsCommands(table);
  registerSupportCommands(table);
  registerCardOpenCommands(table);
  registerUpdateCommands(table);
  return table;
}

}  // namespace tavrin

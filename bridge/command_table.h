// The command table: every command name the page may send, the thread it runs on and its
// handler. Each group of commands registers itself from its own file (settings_commands.cc,
// import_commands.cc, ...), one line per command. A handler fails by throwing Error; its
// message is the reply's error text. Built once, then read-only: thread-safe to read.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/reply.h"
#include "bridge/services.h"
#include "engine/records/json_fields.h"

namespace tavrin {

// Runs on a background thread of its own; returns the reply value.
using BackgroundCommand = std::function<Json(const Services&, const Arguments&)>;
// Runs on the main thread and returns the reply value at once.
using MainCommand = std::function<Json(MainContext&, const Arguments&)>;
// Runs on the main thread and replies later (after a panel closes) through `reply`, exactly
// once, on the main thread. It may also throw before it has shown anything.
using MainAsyncCommand = std::function<void(MainContext&, const Arguments&, ReplyCallback reply)>;

// Thrown by a main-thread handler whose arguments make the message an unrecognised one
// ("reveal" without a path text): it is answered like an unknown command.
struct NotThisCommand {};

// The failure of a command whose operation this build does not provide yet.
[[noreturn]] void notYetProvided(const std::string& what);

struct Command {
  enum class Thread { main, background };
  Thread thread = Thread::background;
  MainAsyncCommand main;
  BackgroundCommand background;
};

class CommandTable {
 public:
  void main(std::string name, MainCommand handler);
  void mainAsync(std::string name, MainAsyncCommand handler);
  void background(std::string name, BackgroundCommand handler);

  // Exact, case-sensitive match; nullptr for an unknown name.
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  void add(std::string name, Command command);

  std::map<std::string, Command, std::less<>> commands_;
};

// Every command of the application, registered by the groups below.
CommandTable allCommands();

void registerScanCommands(CommandTable& table);
void registerPhotoListCommands(CommandTable& table);
void registerDataFolderCommands(CommandTable& table);

// A scan-family reply with "list": the photos kept by handle, answered as {"list", "count"}.
Json keptListReply(const Services& services, std::vector<Photo> photos);
void registerFileCommands(CommandTable& table);
void registerImportCommands(CommandTable& table);
void registerListCommands(CommandTable& table);
void registerCompareCommands(CommandTable& table);
void registerExportCommands(CommandTable& table);
void registerSettingsCommands(CommandTable& table);
void registerSupportCommands(CommandTable& table);
void registerCardOpenCommands(CommandTable& table);
void registerUpdateCommands(CommandTable& table);

}  // namespace tavrin

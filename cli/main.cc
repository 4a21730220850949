// tavrin-bridge: a real Bridge with a real engine and no window, for scripts and end-to-end
// tests.
//
//   tavrin-bridge [--data DIR] [--config DIR] [--ui DIR]
//   tavrin-bridge [--data DIR] [--config DIR] [--ui DIR] call 'MESSAGE-JSON'
//
// Stream mode reads one envelope per input line and writes one reply line per message, in
// completion order; at the end of input it waits for every pending reply and every running
// job, then exits 0. `call` sends one message, prints its reply line and exits 0 for a value,
// 1 for an error, after any job it started has ended.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "cli/envelope.h"
#include "cli/headless_host.h"
#include "cli/main_loop.h"

namespace tavrin {
namespace {

// How often the end of the run looks again whether jobs are still running.
constexpr std::chrono::milliseconds kJobRecheck(50);

struct CommandLine {
  BridgeOptions options;
  std::optional<std::string> call;
};

constexpr const char* kUsage = "usage: tavrin-bridge [--data DIR] [--config DIR] [--ui DIR] [call MESSAGE-JSON]\n";

std::optional<CommandLine> parseCommandLine(int argc, char** argv) {
  CommandLine line;
  line.options.uiFolder = TAVRIN_UI_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--data" && hasValue) {
      line.options.store = argv[++i];
    } else if (argument == "--config" && hasValue) {
      line.options.settingsFolder = argv[++i];
    } else if (argument == "--ui" && hasValue) {
      line.options.uiFolder = argv[++i];
    } else if (argument == "call" && hasValue && i + 2 == argc) {
      line.call = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return line;
}

void writeLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int runStream(BridgeOptions options) {
  MainLoop loop;
  HeadlessHost host(loop, writeLine);
  Bridge bridge(host, std::move(options));
  int pending = 0;
  bool inputEnded = false;

  std::thread reader([&loop, &bridge, &pending, &inputEnded] {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
      loop.post([&bridge, &pending, line = std::move(line)] {
        std::optional<Envelope> envelope = parseEnvelope(line);
        if (!envelope) return writeLine(replyLine(nullptr, Reply::failure("无效请求")));
        ++pending;
        bridge.receive(envelope->message, [&pending, seq = std::move(envelope->seq)](Reply reply) {
          --pending;
          writeLine(replyLine(seq, reply));
        });
      });
    }
    loop.post([&inputEnded] { inputEnded = true; });
  });

  loop.runUntil([&] { return inputEnded && pending == 0 && !bridge.jobsRunning(); }, kJobRecheck);
  reader.join();
  return 0;
}

int runCall(BridgeOptions options, const std::string& message) {
  MainLoop loop;
  HeadlessHost host(loop, writeLine);
  Bridge bridge(host, std::move(options));
  Json body;
  try {
    body = Json::parse(message);
  } catch (const nlohmann::json::exception&) {
    writeLine(replyLine(nullptr, Reply::failure("无效请求")));
    return 1;
  }
  std::optional<bool> succeeded;
  bridge.receive(ScriptMessage{true, std::move(body)}, [&succeeded](Reply reply) {
    succeeded = reply.ok();
    writeLine(replyLine(nullptr, reply));
  });
  // A fresh process runs no job but the one this message may have started.
  loop.runUntil([&] { return succeeded.has_value() && !bridge.jobsRunning(); }, kJobRecheck);
  return *succeeded ? 0 : 1;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  // A reader that went away must not kill the run before pending work is done.
  ::signal(SIGPIPE, SIG_IGN);
  std::optional<tavrin::CommandLine> line = tavrin::parseCommandLine(argc, argv);
  if (!line) {
    std::fputs(tavrin::kUsage, stderr);
    return 2;
  }
  if (line->call) return tavrin::runCall(std::move(line->options), *line->call);
  return tavrin::runStream(std::move(line->options));
}

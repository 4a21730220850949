#include "bridge/bridge.h"

#include <exception>
#include <filesystem>

#include "bridge/message_depth.h"
#include "engine/base/error.h"
#include "engine/jobs/leftovers.h"
#include "engine/records/data_folder.h"

namespace tavrin {
namespace {

// Work that would run into the relaunch of an installed update.
bool refusedWhileInstalling(const std::string& command) {
  return command == "start" || command == "export" || command == "scan" || command == "link";
}

// Runs a handler and turns what it throws into the failure reply. Nothing escapes.
template <typename Run>
Reply replyOf(Run&& run) {
  try {
    return Reply::success(run());
  } catch (const Error& error) {
    return Reply::failure(error.message());
  } catch (const std::bad_alloc&) {
    return Reply::failure("内存不足");
  } catch (...) {
    return Reply::failure("内部错误");
  }
}

// The running program's own path; "" when the system does not say.
std::string runningProgram() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string() : program.string();
}

}  // namespace

Bridge::Bridge(Host& host, BridgeOptions options)
    : host_(host),
      uiFolder_(std::move(options.uiFolder)),
      applicationPath_(options.applicationPath ? std::move(*options.applicationPath) : runningProgram()),
      services_{std::make_shared<Engine>(std::move(options.store)),
                std::make_shared<Settings>(options.settingsFolder ? std::move(*options.settingsFolder)
                                                                  : defaultSettingsFolder()),
                std::make_shared<PhotoLists>(), nullptr},
      commands_(allCommands()),
      sound_(host, *services_.settings),
      updates_(std::make_unique<Updates>(
          host, [this] { return workRunning(); }, std::move(options.updateFramework))),
      alive_(std::make_shared<int>(0)) {
  // Made here rather than above: it needs the engine that the line before made.
  services_.tasks = std::make_shared<CopyTasks>(*services_.engine);
  services_.tasks->setOnCompletion(jobCompletionHandler());
  // What ended jobs and cut-short writes of earlier runs left; before any job of this run.
  removeLeftovers(services_.engine->store());
  removeAbandonedTemporaries(services_.settings->folder());
  removeAbandonedRecordTemporariesLater(services_.engine->cacheStore());
  // The scan caches forget what no scan has used for long; off the main thread, as a data
  // folder of many cards holds tens of thousands of records.
  threads_.start([engine = services_.engine] {
    try {
      forgetScanRecords(engine->cacheStore(), kScanRecordsKeptFor);
      returnFreedMemory();
    } catch (...) {
      // Kept for the next start.
    }
  });
}

Bridge::~Bridge() = default;

void Bridge::receive(const ScriptMessage& message, ReplyCallback reply) {
  const Json& body = message.body;
  if (!message.mainFrame || !body.is_object()) return reply(Reply::failure("无效请求"));
  // Before the body is copied to a thread or read by a handler, both of which may recurse.
  if (nestedDeeperThan(body)) return reply(Reply::failure("无效请求"));
  const auto commandValue = body.find("command");
  if (commandValue == body.end() || !commandValue->is_string()) return reply(Reply::failure("无效请求"));
  const std::string name = commandValue->get<std::string>();

  // The three commands answered before the guard are main-thread commands, and the guarded
  // ones are background commands, so checking the guard first changes no answer.
  if (refusedWhileInstalling(name) && updates_->installing())
    return reply(Reply::failure("正在安装更新，请重开后使用"));

  const Command* command = commands_.find(name);
  if (command == nullptr) return answerUnknown(std::move(reply));
  if (command->thread == Command::Thread::background) return runInBackground(*command, body, std::move(reply));

  MainContext context{host_, services_, *updates_, sound_, uiFolder_, applicationPath_, alive_};
  const Arguments arguments(body);
  // A handler that throws has not replied; one that returns has replied or will.
  try {
    command->main(context, arguments, reply);
  } catch (const NotThisCommand&) {
    answerUnknown(std::move(reply));
  } catch (...) {
    reply(replyOf([]() -> Json { throw; }));
  }
}

void Bridge::answerUnknown(ReplyCallback reply) {
  // Unknown commands are answered from the background path: later, on the main thread.
  host_.postToMainThread([reply = std::move(reply)] { reply(Reply::failure("未知操作")); });
}

void Bridge::runInBackground(const Command& command, Json body, ReplyCallback reply) {
  threads_.start([this, handler = command.background, services = services_, body = std::move(body),
                  reply = std::move(reply)]() mutable {
    Reply result = replyOf([&] { return handler(services, Arguments(body)); });
    // A large reply the page asked for as text is made into text here, not on the main thread.
    if (result.ok() && !result.value().is_string() && Arguments(body).flag("replyAsText").value_or(false))
      result = Reply::success(dumpReplyJson(result.value()));
    // The reply callback goes back to the main thread whole: it may only run, and be
    // released, there.
    host_.postToMainThread(
        [reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
  });
}

std::function<void(const Progress&)> Bridge::jobCompletionHandler() {
  std::weak_ptr<const void> alive = alive_;
  Host* host = &host_;
  CompletionSound* sound = &sound_;
  return [alive, host, sound](const Progress& progress) {
    host->postToMainThread([alive, sound, progress] {
      if (alive.lock()) sound->jobEnded(progress);
    });
  };
}

bool Bridge::jobsRunning() const { return services_.tasks->running(); }

// A folder scan, the scan of "link" or a comparison shows in the scan progress.
bool Bridge::workRunning() const { return jobsRunning() || services_.engine->scanStatus().running; }

}  // namespace tavrin

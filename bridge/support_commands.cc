// Application information, diagnostics, the support documents and the two requests that go
// to the support service (not part of this build).
#include "bridge/command_table.h"
#include "bridge/file_system.h"
#include "bridge/system_info.h"
#include "engine/base/atomic_file.h"
#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/unicode_text.h"
#include "engine/records/record_json.h"

namespace tavrin {
namespace {

// Larger than any document we ship; a bigger file is not one of ours.
constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;

Json appInfo(MainContext& context, const Arguments&) {
  return {{"version", applicationVersion()}, {"updatesAvailable", context.updates.available()}};
}

Json feedbackDiagnostics(MainContext& context, const Arguments&) {
  // One snapshot supplies all four numbers, so they belong to the same moment.
  const Progress job = currentJobStatus(context.services);
  return {{"system", systemVersion()}, {"version", applicationVersion()}, {"total", job.total},
          {"copied", job.copied},      {"skipped", job.skipped},          {"failed", job.errors.size()}};
}

// The report as it stands now; its keys come out sorted.
std::string diagnosticReport(const Services& services) {
  const Json report = {{"job", encode(currentJobStatus(services))},
                       {"system", systemVersion()},
                       {"time", iso8601Now()},
                       {"version", applicationVersion()}};
  // Error texts in the job can hold file names that are not UTF-8; without replace, dump() would
  // throw a JSON exception, which the catch around the save does not take.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void exportDiagnostics(MainContext& context, const Arguments&, ReplyCallback reply) {
  if (!context.host.hasMainWindow()) return reply(Reply::success(false));
  SavePanelOptions options;
  options.proposedName = "Tavrin诊断报告.json";
  options.mimeType = "application/json";
  // The answer may come after this handler has returned, so the callback owns copies: services
  // keeps the engine and tasks alive, while alive is weak and only tells whether the bridge still
  // exists.
  context.host.showSavePanel(
      options, [reply, alive = context.alive, services = context.services](std::optional<std::string> path) {
        // A cancelled panel and a vanished bridge give the same answer, false, which is not an
        // error.
        if (!path || alive.expired()) return reply(Reply::success(false));
        try {
          // Built after the path is chosen, so the report shows the job at the time of saving, not
          // when the panel opened.
          writeFileAtomically(*path, diagnosticReport(services));
          reply(Reply::success(true));
        } catch (const Error& error) {
          reply(Reply::failure(error.message()));
        }
      });
}

Json supportContent(MainContext& context, const Arguments& arguments) {
  std::string kind = arguments.text("kind").value_or("guide");
  // Only three fixed names reach the path below; ../privacy turns into guide, so the lookup stays
  // in the interface folder.
  if (kind != "privacy" && kind != "guide" && kind != "data-safety") kind = "guide";
  const std::string path = joinPath(context.uiFolder, kind + ".txt");
  if (context.uiFolder.empty() || !exists(path)) throw Error::tavrin("说明文件尚未随此候选版打包");
  std::optional<std::string> text;
  try {
    text = readFileUpTo(path, kMaxDocumentBytes);
  } catch (const Error&) {
  }
  // A failed read leaves text empty and shares its message with damaged text. Replies replace bad
  // bytes by U+FFFD, so without this check a damaged document would be shown as if it were whole.
  if (!text || !isValidUtf8(*text)) throw Error::tavrin("无法读取说明文件");
  return *text;
}

// The support-service client is not built: both requests fail plainly.
Json submitFeedback(MainContext&, const Arguments&) { throw Error::tavrin("支持服务尚未配置"); }
Json checkUpdate(MainContext&, const Arguments&) { throw Error::tavrin("支持服务尚未配置"); }

}  // namespace

void registerSupportCommands(CommandTable& table) {
  table.main("app-info", appInfo);
  table.main("feedback-diagnostics", feedbackDiagnostics);
  // Asynchronous because the answer waits for the user's choice in the panel.
  table.mainAsync("export-diagnostics", exportDiagnostics);
  table.main("support-content", supportContent);
  table.main("submit-feedback", submitFeedback);
  table.main("check-update", checkUpdate);
}

}  // namespace tavrin

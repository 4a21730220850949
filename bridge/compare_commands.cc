// The RAW/JPG folder comparison and the actions on its result, and "compare-export", which
// saves the comparison list the page composed.
#include "bridge/command_table.h"
#include "engine/base/atomic_file.h"
#include "engine/base/error.h"

namespace tavrin {
namespace {

// Counts bytes, not characters: a list of exactly 20,000,000 bytes is accepted and one byte more
// is refused.
constexpr std::size_t kMaxCompareListBytes = 20'000'000;

Json compareScan(const Services& services, const Arguments& arguments) {
  const std::optional<std::string> rawPath = arguments.text("rawPath");
  const std::optional<std::string> jpgPath = arguments.text("jpgPath");
  if (!rawPath || !jpgPath) throw Error::tavrin("请分别选择 RAW 和 JPG 文件夹");
  return encode(services.engine->compareDirectories(*rawPath, *jpgPath));
}

// A missing destination is passed to the engine as an empty path instead of being refused here.
Json copyPreflightCommand(const Services& services, const Arguments& arguments) {
  const std::vector<Photo> files = arguments.photos("files");
  return encode(services.engine->compareCopyPreflight(files, arguments.text("destination").value_or("")));
}

// Failures of single files travel inside a successful reply, in "errors" beside "moved", so the
// page has to look at both.
Json compareTrash(const Services& services, const Arguments& arguments) {
  const Engine::TrashResult result = services.engine->trashCompareFiles(arguments.photos("files"));
  return Json{{"moved", result.moved}, {"errors", result.errors}};
}

Json compareQuicklook(const Services& services, const Arguments& arguments) {
  services.engine->compareQuickLook(arguments.text("path").value_or(""));
  return true;
}

Json thumbnailCommand(const Services& services, const Arguments& arguments) {
  return services.engine->compareThumbnail(arguments.text("path").value_or(""));
}

Json previewInfoCommand(const Services& services, const Arguments& arguments) {
  return Json(services.engine->previewInfo(arguments.text("path").value_or("")));
}

// Checks the text before the window, so an oversized list is an error even when no panel could be
// shown. Having no window is answered with false, the same as a cancelled panel.
void compareExport(MainContext& context, const Arguments& arguments, ReplyCallback reply) {
  std::optional<std::string> csv = arguments.text("csv");
  if (!csv || csv->size() > kMaxCompareListBytes) throw Error::tavrin("清单为空或超过 20 MB");
  if (!context.host.hasMainWindow()) return reply(Reply::success(false));
  SavePanelOptions options;
  options.proposedName = "双目录照片比对清单.csv";
  options.mimeType = "text/csv";
  // The panel may close after this handler has returned, so the callback owns the text and a copy
  // of reply. Capturing arguments or csv by reference would leave it reading destroyed objects.
  context.host.showSavePanel(options, [reply, csv = std::move(*csv)](std::optional<std::string> path) {
    if (!path) return reply(Reply::success(false));
    try {
      // The page's text exactly: no byte-order mark, no line-ending change.
      writeFileAtomically(*path, csv);
      reply(Reply::success(true));
    } catch (const Error& error) {
      // By now the handler may have returned, so an Error thrown from here would not reach its
      // caller as the command's failure. It is turned into a reply instead, which also keeps to
      // one reply per command.
      reply(Reply::failure("保存清单失败：" + error.message()));
    }
  });
}

}  // namespace

// Everything that only needs the engine runs in the background; the export stays on the main
// thread because the host's panels may only be used there.
void registerCompareCommands(CommandTable& table) {
  table.background("compare-scan", compareScan);
  table.background("compare-copy-preflight", copyPreflightCommand);
  table.background("compare-trash", compareTrash);
  table.background("compare-quicklook", compareQuicklook);
  table.background("compare-thumbnail", thumbnailCommand);
  table.background("preview-info", previewInfoCommand);
  table.mainAsync("compare-export", compareExport);
}

}  // namespace tavrin

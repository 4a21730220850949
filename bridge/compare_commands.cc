// The RAW/JPG folder comparison and the actions on its result, and "compare-export", which
// saves the comparison list the page composed.
#include "bridge/command_table.h"
#include "engine/atomic_file.h"
#include "engine/error.h"

namespace tavrin {
namespace {

constexpr std::size_t kMaxCompareListBytes = 20'000'000;

Json compareScan(const Services&, const Arguments& arguments) {
  if (!arguments.text("rawPath") || !arguments.text("jpgPath")) throw Error::tavrin("请分别选择 RAW 和 JPG 文件夹");
  // Wiring: engine->compareDirectories(rawPath, jpgPath), encoded.
  notYetProvided("双目录比对");
}

Json compareCopyPreflight(const Services&, const Arguments& arguments) {
  arguments.photos("files");  // a malformed list fails before the operation would run
  // Wiring: engine->compareCopyPreflight(files, "destination" text or ""), encoded.
  notYetProvided("比对复制检查");
}

Json compareTrash(const Services&, const Arguments& arguments) {
  arguments.photos("files");  // a malformed list fails before the operation would run
  // Wiring: engine->trashCompareFiles(files); reply {"moved": [...], "errors": [...]}.
  notYetProvided("移到废纸篓");
}

// Wiring for the three below: the "path" text (absent: empty text) to the engine's quick look,
// thumbnail data URL and preview size ({"width", "height"}).
Json compareQuicklook(const Services&, const Arguments&) { notYetProvided("快速查看"); }
Json compareThumbnail(const Services&, const Arguments&) { notYetProvided("缩略图"); }
Json previewInfo(const Services&, const Arguments&) { notYetProvided("预览尺寸"); }

void compareExport(MainContext& context, const Arguments& arguments, ReplyCallback reply) {
  std::optional<std::string> csv = arguments.text("csv");
  if (!csv || csv->size() > kMaxCompareListBytes) throw Error::tavrin("清单为空或超过 20 MB");
  if (!context.host.hasMainWindow()) return reply(Reply::success(false));
  SavePanelOptions options;
  options.proposedName = "双目录照片比对清单.csv";
  options.mimeType = "text/csv";
  context.host.showSavePanel(options, [reply, csv = std::move(*csv)](std::optional<std::string> path) {
    if (!path) return reply(Reply::success(false));
    try {
      // The page's text exactly: no byte-order mark, no line-ending change.
      writeFileAtomically(*path, csv);
      reply(Reply::success(true));
    } catch (const Error& error) {
      reply(Reply::failure("保存清单失败：" + error.message()));
    }
  });
}

}  // namespace

void registerCompareCommands(CommandTable& table) {
  table.background("compare-scan", compareScan);
  table.background("compare-copy-preflight", compareCopyPreflight);
  table.background("compare-trash", compareTrash);
  table.background("compare-quicklook", compareQuicklook);
  table.background("compare-thumbnail", compareThumbnail);
  table.background("preview-info", previewInfo);
  table.mainAsync("compare-export", compareExport);
}

}  // namespace tavrin

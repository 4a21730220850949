/*
 * Gathers the outcome of each photo of an import and turns it into one HTML page that is stored in
 * the destination folders. The job first calls photoDone and decoded as results come in, then
 * write, which renders the page through html and puts the same text into every folder. Rendering
 * groups the photos by card, adds up counts and bytes, and walks the cards to list what is left on
 * them, so it reads the disk. Nothing here locks, so the calls have to come from one thread or be
 * kept apart.
 */
#include "engine/import/import_report.h"

#include <sys/stat.h>

#include <ctime>
#include <set>

#include "engine/base/atomic_file.h"
#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"

namespace tavrin {
namespace {

// The limit is for each card. With 612 files left, the page gives 612 as the count, lists 500 and
// closes with a line saying 112 more.
constexpr std::size_t kListedAtMost = 500;

// Works byte by byte, which is sound for UTF-8 because the bytes of a multibyte character never
// equal an ASCII one. Apply it once to each piece of text: a second pass would turn "&lt;" into
// "&amp;lt;".
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string localTime(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // Fills the caller's own struct; plain localtime shares a static one between threads.
  localtime_r(&seconds, &parts);
  char text[64];
  // strftime answers 0 when the text does not fit and then leaves the buffer's content undefined,
  // so an empty string is returned instead.
  return std::strftime(text, sizeof text, format, &parts) ? text : "";
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string count(std::size_t n) { return std::to_string(n); }

// The card's files that are not among the job's photos (videos, other files, photos not
// chosen), in the walk's order; absent when the card cannot be read (pulled).
std::optional<std::vector<std::string>> leftOnCard(const std::string& root, const std::set<std::string>& imported) {
  std::vector<std::string> left;
  const bool walked = walkFolder(
      root,
      [&](const WalkEntry& entry) {
        // Paths are compared as plain strings, so the photo's path and the walk's path must be
        // spelled alike for a photo to count as imported.
        if (!entry.directory && entry.type != EntryType::directory && !imported.contains(entry.path))
          left.push_back(entry.path);
        return true;
      },
      [](const std::string&, const Error&) { return true; });
  // Absent and empty mean different things to html: absent prints that the card could not be read,
  // empty that nothing is left on it.
  if (!walked) return std::nullopt;
  return left;
}

// The print rules keep a heading with the text after it and do not split a table row between
// pages.
constexpr const char* kStyle = R"(body{font:14px/1.6 "Noto Sans CJK SC","PingFang SC","Microsoft YaHei",sans-serif;
color:#1d1d1f;max-width:960px;margin:24px auto;padding:0 16px}h1{font-size:22px}h2{font-size:17px;margin-top:28px;
border-bottom:1px solid #ccc}table{border-collapse:collapse;width:100%}th,td{border:1px solid #ccc;padding:4px 8px;
text-align:left;vertical-align:top;word-break:break-all}th{background:#f3f3f3}.bad{color:#b00020;font-weight:bold}
.ok{color:#0a7a2f;font-weight:bold}ul{padding-left:20px}@media print{body{margin:0;max-width:none}h2{break-after:avoid}
tr{break-inside:avoid}})";

}  // namespace

// The start time is taken here, so the object has to be created when the job begins: the elapsed
// time, the speed and the file name all derive from it.
ImportReport::ImportReport(std::vector<std::string> destinations, bool verifySource, bool decodeCheck)
    : destinations_(std::move(destinations)),
      verifySource_(verifySource),
      decodeCheck_(decodeCheck),
      start_(std::chrono::system_clock::now()) {}

// Appends without looking for duplicates; a photo reported twice is counted twice.
void ImportReport::photoDone(const Photo& photo, Result result) { photos_.push_back({photo, result}); }

// Keyed by source path, so a later result for the same photo replaces the earlier one.
void ImportReport::decoded(const std::string& sourcePath, const DecodeCheck& check) { decoded_[sourcePath] = check; }

std::string ImportReport::html(const Progress& final, std::chrono::system_clock::time_point end) const {
  std::string page = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">";
  page += "<title>Tavrin 导入报告 " + escaped(localTime(start_, "%Y-%m-%d %H:%M")) + "</title>";
  page += "<style>" + std::string(kStyle) + "</style></head><body>\n";
  page += "<h1>Tavrin 导入报告</h1>\n";

  // The system clock can be set back during a job; the floor of a millisecond keeps the division
  // for the speed from meeting zero or a negative time.
  const double seconds = std::max(0.001, std::chrono::duration<double>(end - start_).count());
  double copiedBytes = 0, allBytes = 0;
  std::size_t copied = 0, skipped = 0, failed = 0;
  for (const PhotoLine& line : photos_) {
    allBytes += static_cast<double>(line.photo.bytes);
    if (line.result == Result::copied) copiedBytes += static_cast<double>(line.photo.bytes), ++copied;
    if (line.result == Result::skipped) ++skipped;
    if (line.result == Result::failed) ++failed;
  }
  page += "<table><tr><th>开始</th><td>" + escaped(localTime(start_, "%Y-%m-%d %H:%M:%S")) + "</td></tr>";
  page += "<tr><th>结束</th><td>" + escaped(localTime(end, "%Y-%m-%d %H:%M:%S")) +
          (final.cancelled ? "（已停止，未全部处理）" : "") + "</td></tr>";
  char speed[96];
  // The average covers all bytes handled, skipped and failed photos included: 3000 MB in 60
  // seconds read 50.0 MB/s even if only 1200 MB were newly copied, which is why that figure stands
  // beside it.
  std::snprintf(speed, sizeof speed, "%.0f 秒；处理 %.1f MB，平均 %.1f MB/s（新复制 %.1f MB）", seconds, allBytes / 1e6,
                allBytes / 1e6 / seconds, copiedBytes / 1e6);
  page += "<tr><th>用时与速度</th><td>" + std::string(speed) + "</td></tr>";
  // The total comes from the progress, the other counts from the reported photos. The subtraction
  // runs only when the total is larger, so it cannot wrap: 200 in total with 150 reported gives 50
  // not processed.
  page += "<tr><th>照片</th><td>共 " + count(final.total) + " 张：新复制 " + count(copied) + " 张，已导入过 " +
          count(skipped) + " 张，失败 " + count(failed) + " 张" +
          (final.total > static_cast<std::int64_t>(photos_.size())
               ? "，未处理 " + count(static_cast<std::size_t>(final.total) - photos_.size()) + " 张"
               : "") +
          "</td></tr></table>\n";

  // The cards, by source root in the order the photos came.
  std::vector<std::string> roots;
  // The pointers refer into photos_, which does not change while this const method runs. The map
  // sorts by root, so the order of arrival is kept in roots.
  std::map<std::string, std::vector<const PhotoLine*>> byRoot;
  for (const PhotoLine& line : photos_) {
    const std::string root = line.photo.sourceRoot.value_or(parentPath(line.photo.path));
    // Has to come before the next line, whose operator[] creates the entry; after it, no root
    // would look new.
    if (!byRoot.contains(root)) roots.push_back(root);
    byRoot[root].push_back(&line);
  }
  page +=
      "<h2>存储卡与来源</h2><table><tr><th>卷标</th><th>位置</th><th>相机（型号 · 机身序列号）</th><th>RAW</"
      "th><th>JPG</th><th>大小</th></tr>";
  for (const std::string& root : roots) {
    std::set<std::string> cameras;
    // Any kind other than exactly "RAW" is counted as JPG.
    std::size_t raw = 0, jpg = 0;
    double bytes = 0;
    for (const PhotoLine* line : byRoot[root]) {
      if (!line->photo.camera.empty()) cameras.insert(line->photo.camera);
      (line->photo.kind == "RAW" ? raw : jpg) += 1;
      bytes += static_cast<double>(line->photo.bytes);
    }
    std::string bodies;
    // Each camera is escaped here because the joined text contains real <br> tags and goes into
    // the page as it is.
    for (const std::string& camera : cameras) bodies += (bodies.empty() ? "" : "<br>") + escaped(camera);
    page += "<tr><td>" + escaped(lastComponent(root)) + "</td><td>" + escaped(root) + "</td><td>" +
            (bodies.empty() ? "未记录" : bodies) + "</td><td>" + count(raw) + "</td><td>" + count(jpg) + "</td><td>" +
            megabytes(bytes) + "</td></tr>";
  }
  page += "</table>\n";

  page += "<h2>保存位置</h2><ul>";
  for (const std::string& destination : destinations_) page += "<li>" + escaped(destination) + "</li>";
  page += "</ul>\n";

  // Fixed text about how photos are copied and verified. Nothing here checks it, so a change to
  // the copying has to be carried over by hand.
  page +=
      "<h2>校验方式</h2><p>每张照片先复制为隐藏的临时文件，写入磁盘后从磁盘读回，与从存储卡读取时算出的 "
      "SHA-256 完全一致，才改为正式文件名并记录；已导入过且未改动的照片凭记录确认后跳过。";
  if (verifySource_) page += "每张照片校验后还从存储卡重新读取一遍并比对，能发现读卡器传输出错。";
  page += "每个保存文件夹里的 Tavrin校验清单.sha256 列出各照片的 SHA-256，可随时用 sha256sum -c 复核。</p>\n";
  if (!final.errors.empty()) {
    page += "<p class=\"bad\">问题（" + count(final.errors.size()) + "）：</p><ul>";
    for (const std::string& error : final.errors) page += "<li>" + escaped(error) + "</li>";
    page += "</ul>\n";
  }

  page += "<h2>解码检查</h2>";
  if (!decodeCheck_) {
    page += "<p>本次导入未开启解码检查（设置 → 校验后检查照片能否完整解码）。</p>\n";
  } else {
    std::vector<std::string> damaged, unchecked;
    std::size_t whole = 0;
    for (const PhotoLine& line : photos_) {
      const auto found = decoded_.find(line.photo.path);
      // A photo without a result is left out of the three outcomes and shows up only in the count
      // of those not reached.
      if (found == decoded_.end()) continue;
      if (found->second.outcome == DecodeCheck::Outcome::whole) ++whole;
      if (found->second.outcome == DecodeCheck::Outcome::damaged)
        damaged.push_back(escaped(line.photo.name) + "：" + escaped(found->second.reason) + "（" +
                          escaped(line.photo.path) + "）");
      if (found->second.outcome == DecodeCheck::Outcome::notChecked) unchecked.push_back(escaped(line.photo.name));
    }
    page +=
        "<p>复制校验后把每张照片完整解码一遍：JPEG 的全部图像数据，RAW 的传感器数据（LibRaw）和内嵌 JPEG "
        "预览，并核对 RAW 文件结构是否完整。</p><p>";
    page += damaged.empty() ? "<span class=\"ok\">没有发现损坏的照片。</span>"
                            : "<span class=\"bad\">" + count(damaged.size()) +
                                  " 张无法完整解码，存储卡上的文件可能已损坏。格式化前请先查看这些照片。</span>";
    page += " 完整 " + count(whole) + " 张";
    if (!unchecked.empty()) page += "，格式暂不支持解码 " + count(unchecked.size()) + " 张（只核对了文件结构）";
    // Relies on decoded_ holding only paths of reported photos, each reported once. With 10 photos
    // and 9 results (7 whole, 1 damaged, 1 not checked) it gives 1; more results than photos would
    // wrap the unsigned difference.
    const std::size_t notReached = photos_.size() - decoded_.size();
    if (notReached > 0) page += "，未检查 " + count(notReached) + " 张（任务已停止或复制失败）";
    page += "。</p>";
    if (!damaged.empty()) {
      page += "<ul>";
      // The lines were escaped when they were put together, so they are not escaped again.
      for (const std::string& line : damaged) page += "<li class=\"bad\">" + line + "</li>";
      page += "</ul>";
    }
    page += "\n";
  }

  page += "<h2>留在存储卡上的文件</h2>";
  std::set<std::string> imported;
  // Skipped photos count as imported, since a copy already exists. Failed ones stay out, so they
  // appear among the files left on the card.
  for (const PhotoLine& line : photos_)
    if (line.result != Result::failed) imported.insert(line.photo.path);
  for (const std::string& root : roots) {
    const std::optional<std::vector<std::string>> found = leftOnCard(root, imported);
    page += "<p>" + escaped(lastComponent(root)) + "：";
    if (!found) {
      page += "无法读取这张卡（已拔出？），未能列出。</p>";
      continue;
    }
    const std::vector<std::string>& left = *found;
    if (left.empty()) {
      page += "没有（卡上的文件都已导入）。</p>";
      continue;
    }
    page += count(left.size()) +
            " 个文件不在本次导入中（视频、未选的照片、复制失败的照片等），格式化前请另行处理：</p><ul>";
    for (std::size_t i = 0; i < left.size() && i < kListedAtMost; ++i) page += "<li>" + escaped(left[i]) + "</li>";
    if (left.size() > kListedAtMost) page += "<li>…… 另有 " + count(left.size() - kListedAtMost) + " 个</li>";
    page += "</ul>";
  }
  page += "\n<p style=\"color:#777;margin-top:32px\">由 Tavrin 生成。</p></body></html>\n";
  return page;
}

// `failed` is called without a check, so it must hold a function. If it throws, the remaining
// folders are not tried.
std::optional<std::string> ImportReport::write(
    const std::vector<std::string>& folders, const Progress& final,
    const std::function<void(const std::string&, const Error&)>& failed) const {
  // Taken before rendering, so the time spent walking the cards does not lower the reported speed.
  const auto end = std::chrono::system_clock::now();
  const std::string text = html(final, end);
  // A job started on 2 March 2024 at 09:05:07 gives the ending 20240302-090507.
  const std::string stem = kImportReportPrefix + localTime(start_, "%Y%m%d-%H%M%S");
  std::optional<std::string> first;
  for (const std::string& folder : folders) {
    // Caught inside the loop, so a full or missing disk costs only its own folder the report.
    try {
      std::string path = joinPath(folder, stem + ".html");
      struct stat status {};
      // lstat also finds a symlink whose target is gone, a name that stat would take for free. The
      // first clash leads to the ending "-2.html", the next to "-3.html".
      for (int n = 2; ::lstat(path.c_str(), &status) == 0 && n < 100; ++n)
        path = joinPath(folder, stem + "-" + std::to_string(n) + ".html");
      writeFileAtomically(path, text);
      // Set only after the write has returned, so the answer names a file that was really written.
      if (!first) first = path;
    } catch (const Error& error) {
      // The photos, their records and manifests stand without it.
      failed(folder, error);
    }
  }
  return first;
}

}  // namespace tavrin

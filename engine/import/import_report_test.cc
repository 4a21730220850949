/*
 * Runs whole import jobs through an Engine on temporary folders, then reads back the report page
 * found in the destination. The first test fills a small card with fixture files and imports it
 * twice, so that the second run meets photos already recorded by the first. The other test makes
 * the same kind of request without asking for a report. Checks look for text fragments in the
 * page, so a change of wording or of table cells breaks them.
 */
#include "engine/import/import_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/paths.h"
#include "engine/engine.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_job.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::runJobToEnd;
using testing::TempFolder;

Photo photoAt(const std::string& path, const std::string& card, const std::string& kind, const std::string& camera) {
  Photo photo;
  photo.path = path;
  photo.name = lastComponent(path);
  photo.kind = kind;
  photo.camera = camera;
  // The size is read from the file itself, so the file must be on disk before this is called; the
  // tests pass the path that temp.write has just returned.
  photo.bytes = static_cast<std::int64_t>(contentsOf(path).size());
  photo.sourceRoot = card;
  // The camera's own folders are dropped: DCIM/100CANON/IMG_0363.JPG of kind JPG becomes
  // JPG/IMG_0363.JPG.
  photo.relativePath = kind + "/" + photo.name;
  return photo;
}

std::vector<std::string> reportsIn(const std::string& folder) {
  std::vector<std::string> found;
  // Direct entries only. A missing folder throws here, so it cannot pass for a folder without
  // reports.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(kImportReportPrefix)) found.push_back(entry.path());
  return found;
}

TEST(ImportReport, TellsTheCardsTheirBodiesTheChecksAndWhatStayedOnTheCard) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string card = temp.folder("EOS_DIGITAL");
  const std::string jpeg = contentsOf(fixtures + "/jpg/Canon EOS 1000D.jpg");
  ImportRequest request;
  // The second file is the first third of the JPEG: its copy still equals its source byte for
  // byte, so only decoding can tell that it is cut short. Its angle brackets test the escaping.
  request.photos = {
      photoAt(temp.write("EOS_DIGITAL/DCIM/100CANON/IMG_0363.JPG", jpeg), card, "JPG", "Canon EOS 1000D · 330100138"),
      photoAt(temp.write("EOS_DIGITAL/DCIM/100CANON/IMG_<0364>.JPG", jpeg.substr(0, jpeg.size() / 3)), card, "JPG",
              "Canon EOS 1000D · 330100138"),
      photoAt(temp.write("EOS_DIGITAL/DCIM/100CANON/IMG_0365.CRW", contentsOf(fixtures + "/raw/CRW.CRW")), card, "RAW",
              "Canon EOS D30 · 0"),
  };
  // On the card but not in request.photos, so the page has to name it as something the import did
  // not take.
  temp.write("EOS_DIGITAL/DCIM/100CANON/MVI_0366.MP4", "video");
  request.destination = temp.folder("disk");
  request.relativePaths = true;
  request.decodeCheck = true;
  request.writeReport = true;

  const Progress final = runJobToEnd(engine, request);
  // ASSERT, not EXPECT: the lines below dereference the path.
  ASSERT_TRUE(final.report);
  EXPECT_EQ(parentPath(*final.report), final.destination) << "beside the manifest";
  EXPECT_TRUE(std::filesystem::exists(joinPath(final.destination, "Tavrin校验清单.sha256")));
  const std::string page = contentsOf(*final.report);
  // The cut photo counts twice over: among the 3 newly copied and as the 1 that does not decode.
  for (const std::string& expected :
       {std::string("EOS_DIGITAL"), std::string("Canon EOS 1000D · 330100138"), std::string("Canon EOS D30 · 0"),
        std::string("新复制 3 张"), std::string("<td>1</td><td>2</td>"),  // RAW and JPG of the card
        std::string("IMG_&lt;0364&gt;.JPG：文件提前结束"), std::string("1 张无法完整解码"), std::string("MVI_0366.MP4"),
        std::string("SHA-256"), std::string("开始"), std::string("结束"), std::string("MB/s"), final.destination}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(page.find("<0364>"), std::string::npos) << "names are escaped";
  for (const char* fetch : {"src=", "href=", "url(", "@import", "<script"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << "nothing is fetched or run: " << fetch;

  // A second import keeps the first report and adds its own.
  const Progress again = runJobToEnd(engine, request);
  ASSERT_TRUE(again.report);
  EXPECT_NE(*again.report, *final.report);
  // Both runs end in the same folder, so two files here mean that the second report took a name of
  // its own.
  EXPECT_EQ(reportsIn(final.destination).size(), 2u);
  EXPECT_NE(contentsOf(*again.report).find("已导入过 3 张"), std::string::npos);
}

TEST(ImportReport, OnlyWhenAsked) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string card = temp.folder("card");
  ImportRequest request;
  request.photos = {photoAt(temp.write("card/DCIM/IMG_1.JPG", "jpeg"), card, "JPG", "")};
  request.destination = temp.folder("disk");
  request.relativePaths = true;
  const Progress final = runJobToEnd(engine, request);
  // Neither writeReport nor decodeCheck is set, so the four bytes of text can stand in for a photo
  // and no fixtures are needed.
  EXPECT_FALSE(final.report);
  EXPECT_TRUE(reportsIn(final.destination).empty());
}

}  // namespace
}  // namespace tavrin

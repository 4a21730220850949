/*
 * Builds small RAW and JPG trees in a temporary folder, compares them and checks the report's
 * counts, lists and issues. Pairing, issue and permission cases go through an Engine, while the
 * overlap, busy and stop cases run FolderComparison over a ScanState that the test sets up and
 * polls itself. Cases that depend on refused permissions run in a forked child without root
 * rights, which sends its error count and encoded report back through a pipe. Expected counts
 * follow from the files each test writes, so adding a file to a tree means working its numbers out
 * again.
 */
#include "engine/compare/folder_comparison.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <utility>

#include "engine/base/error.h"
#include "engine/engine.h"
#include "engine/records/record_json.h"
#include "tests/support/failure_message.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// Keeps the order of the items, so comparing the result with a literal list checks the sorting as
// well as the contents.
std::vector<std::string> relativePaths(const std::vector<CompareItem>& items) {
  std::vector<std::string> paths;
  for (const CompareItem& item : items) paths.push_back(item.relativePath);
  return paths;
}

using testing::failureOf;

// Covers in one tree the three outcomes a stem can have: matched, missing on one side, or
// ambiguous. The names are chosen so that each outcome is reached by its own stems, which lets the
// counts below be checked by hand.
TEST(CompareDirectories, PairsByNormalisedStemAcrossFoldersAndSortsTheLists) {
  TempFolder temp;
  const std::string raw = temp.folder("raw");
  const std::string jpg = temp.folder("jpg");
  // Matched: case and folders differ; NFD against NFC.
  temp.write("raw/a/IMG_0001.CR3", "r");
  temp.write("jpg/b/c/img_0001.jpg", "j");
  temp.write("raw/Cafe\xCC\x81.NEF", "r");
  temp.write("jpg/Caf\xC3\xA9.JPEG", "j");
  // ".edit.jpg" has a stem of its own.
  temp.write("raw/DSC_5.CR3", "r");
  temp.write("jpg/DSC_5.edit.jpg", "j");
  // Ambiguous: two RAWs, two JPGs, the same name in two RAW folders.
  temp.write("raw/A.CR3", "r");
  temp.write("raw/A.DNG", "r");
  temp.write("jpg/A.jpg", "j");
  temp.write("raw/B.ARW", "r");
  temp.write("jpg/B.jpg", "j");
  temp.write("jpg/B.jpeg", "j");
  temp.write("raw/x/IMG_0003.CR3", "r");
  temp.write("raw/y/IMG_0003.CR3", "r");
  temp.write("jpg/IMG_0003.jpg", "j");
  // Unpaired, sorted with numbers by value.
  temp.write("raw/IMG_10.CR3", "r");
  temp.write("raw/IMG_2.CR3", "r");
  temp.write("jpg/IMG_10.jpg.txt", "not a photo");
  // Never counted: hidden entries, package contents, other kinds, a folder named like a photo.
  temp.write("raw/.IMG_7.CR3", "r");
  temp.write("raw/.cache/IMG_8.CR3", "r");
  temp.write("raw/Library.photoslibrary/IMG_9.CR3", "r");
  temp.write("raw/IMG_11.jpg", "a JPG on the RAW side");
  temp.folder("jpg/folder.jpg");

  Engine engine(temp.at("store"));
  // The roots are spelled in a roundabout way on purpose: compare resolves both before it checks
  // for overlap and scans, so the report must show the plain paths.
  const DirectoryCompareReport report = engine.compareDirectories(raw + "/./", jpg + "/../jpg");
  EXPECT_EQ(report.rawRoot, raw);
  EXPECT_EQ(report.jpgRoot, jpg);
  EXPECT_TRUE(report.complete);
  // Each accepted file counts, whatever becomes of its stem. The ten RAW files are IMG_0001, Café,
  // DSC_5, two of A, one of B, two of IMG_0003, IMG_10 and IMG_2.
  EXPECT_EQ(report.rawCount, 10);
  EXPECT_EQ(report.jpgCount, 7);
  EXPECT_EQ(report.matchedCount, 2);
  EXPECT_EQ(relativePaths(report.rawMissing), (std::vector<std::string>{"DSC_5.CR3", "IMG_2.CR3", "IMG_10.CR3"}));
  EXPECT_EQ(relativePaths(report.jpgMissing), (std::vector<std::string>{"DSC_5.edit.jpg"}));
  // No folder settles any of these names. A has two RAWs and one JPG directly below the roots, B
  // one RAW and two JPGs, and the IMG_0003 files lie under three different folder keys: "x", "y"
  // and the empty one. Each name therefore still has two files on one side, and its three files
  // are listed, nine in all.
  EXPECT_EQ(relativePaths(report.ambiguous),
            (std::vector<std::string>{"A.CR3", "A.DNG", "A.jpg", "B.ARW", "B.jpeg", "B.jpg", "IMG_0003.jpg",
                                      "x/IMG_0003.CR3", "y/IMG_0003.CR3"}));
  EXPECT_TRUE(report.rawErrors.empty());
  EXPECT_TRUE(report.jpgErrors.empty());

  const CompareItem& item = report.jpgMissing.front();
  EXPECT_EQ(item.path, jpg + "/DSC_5.edit.jpg");
  EXPECT_EQ(item.name, "DSC_5.edit.jpg");
  EXPECT_EQ(item.kind, "JPG");
  // The walk does not record sizes. This one is filled in by readListedSizes, which runs when
  // neither side has an issue, and the file holds the single byte "j".
  EXPECT_EQ(item.bytes, 1);
  EXPECT_EQ(item.stem, "dsc_5.edit");

  const ScanProgress progress = engine.scanStatus();
  EXPECT_FALSE(progress.running);
  // The progress count runs over both sides, 10 + 7, and stays readable after the comparison has
  // ended.
  EXPECT_EQ(progress.count, 17);
  EXPECT_EQ(progress.rawCount, 10);
  EXPECT_EQ(progress.jpgCount, 7);
  EXPECT_EQ(progress.errorCount, 0);
}

// The two names differ in both the case and the composition of their first letter. Each stem
// becomes the composed, lower-case "äpfel", so dropping either step in stemOf would leave them
// unpaired.
TEST(CompareDirectories, StemsAreNfcLowerCase) {
  TempFolder temp;
  temp.write("raw/\xC3\x84pfel.CR3", "r");   // "Äpfel", NFC
  temp.write("jpg/a\xCC\x88PFEL.jpg", "j");  // "äPFEL", NFD
  Engine engine(temp.at("store"));
  const DirectoryCompareReport report = engine.compareDirectories(temp.at("raw"), temp.at("jpg"));
  EXPECT_EQ(report.matchedCount, 1);
  EXPECT_TRUE(report.rawMissing.empty());
}

// One tree is compared three times, each time with a different cause for an issue. IMG_2 has no
// JPG and IMG_3 no RAW, so the lists would have entries if the report were complete; their being
// empty shows that compare cleared them.
TEST(CompareDirectories, IssuesMakeTheReportIncompleteButKeepTheCounts) {
  TempFolder temp;
  temp.write("raw/IMG_1.CR3", "r");
  temp.write("raw/IMG_2.CR3", "r");
  temp.write("jpg/IMG_1.jpg", "j");
  temp.write("jpg/IMG_3.jpg", "j");
  Engine engine(temp.at("store"));

  // A symbolic link named like a photo is an issue, not an item.
  std::filesystem::create_symlink(temp.at("raw/IMG_1.CR3"), temp.at("raw/x.CR3"));
  DirectoryCompareReport report = engine.compareDirectories(temp.at("raw"), temp.at("jpg"));
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.rawErrors, (std::vector<CompareIssue>{{temp.at("raw/x.CR3"), "符号链接未跟随扫描"}}));
  EXPECT_EQ(report.rawCount, 2);
  EXPECT_EQ(report.jpgCount, 2);
  // The matches are counted before the lists are cleared, so IMG_1 is still reported as a pair in
  // an incomplete report.
  EXPECT_EQ(report.matchedCount, 1);
  EXPECT_TRUE(report.rawMissing.empty());
  EXPECT_TRUE(report.jpgMissing.empty());
  EXPECT_TRUE(report.ambiguous.empty());
  EXPECT_EQ(engine.scanStatus().errorCount, 1);
  // The link has to go before the next comparisons, or it would add its own issue to the RAW side
  // and the exact issue lists below would no longer hold.
  std::filesystem::remove(temp.at("raw/x.CR3"));

  // A missing side.
  report = engine.compareDirectories(temp.at("raw"), temp.at("gone"));
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.jpgErrors, (std::vector<CompareIssue>{{temp.at("gone"), "文件夹不存在、不可读或不是文件夹"}}));
  EXPECT_EQ(report.rawCount, 2);
  EXPECT_EQ(report.jpgCount, 0);
  EXPECT_TRUE(report.rawMissing.empty());

  // A file given as a folder.
  report = engine.compareDirectories(temp.at("raw/IMG_1.CR3"), temp.at("jpg"));
  EXPECT_EQ(report.rawErrors,
            (std::vector<CompareIssue>{{temp.at("raw/IMG_1.CR3"), "文件夹不存在、不可读或不是文件夹"}}));
  EXPECT_TRUE(report.jpgMissing.empty());
}

// A counter past 9,999 starts again in the next card folder: the same names in 100CANON and
// 101CANON pair by their folder below each root, and only what stays ambiguous is listed.
TEST(CompareDirectories, NamesThatRepeatPairByTheirFolderBelowTheRoots) {
  TempFolder temp;
  for (const char* folder : {"100CANON", "101CANON"}) {
    for (const char* name : {"IMG_0001", "IMG_0002"}) {
      temp.write(std::string("raw/DCIM/") + folder + "/" + name + ".CR3", "r");
      temp.write(std::string("jpg/DCIM/") + folder + "/" + name + ".JPG", "j");
    }
  }
  // What a folder's pair leaves alone is missing its other half, though the name is found.
  temp.write("raw/DCIM/100CANON/IMG_0006.CR3", "r");
  temp.write("raw/DCIM/101CANON/IMG_0006.CR3", "r");
  temp.write("jpg/DCIM/100CANON/IMG_0006.JPG", "j");
  temp.write("jpg/DCIM/100CANON/IMG_0007.JPG", "j");
  temp.write("jpg/DCIM/101CANON/IMG_0007.JPG", "j");
  temp.write("raw/DCIM/101CANON/IMG_0007.CR3", "r");
  // Left over after the folders paired theirs: one RAW and one JPG of a name still pair.
  temp.write("raw/DCIM/100CANON/IMG_0004.CR3", "r");
  temp.write("raw/DCIM/101CANON/IMG_0004.CR3", "r");
  temp.write("jpg/DCIM/101CANON/IMG_0004.JPG", "j");
  temp.write("jpg/exported/IMG_0004.JPG", "j");
  // Two bodies in one folder: still ambiguous.
  temp.write("raw/DCIM/100CANON/IMG_0005.CR3", "r");
  temp.write("raw/DCIM/100CANON/IMG_0005.DNG", "r");
  temp.write("jpg/DCIM/100CANON/IMG_0005.JPG", "j");
  temp.write("raw/DCIM/101CANON/IMG_0005.CR3", "r");
  temp.write("jpg/DCIM/101CANON/IMG_0005.JPG", "j");

  Engine engine(temp.at("store"));
  const DirectoryCompareReport report = engine.compareDirectories(temp.at("raw"), temp.at("jpg"));
  EXPECT_TRUE(report.complete);
  // The terms are: IMG_0001 and IMG_0002 in both folders (4); IMG_0004 once in 101CANON and once
  // from the leftover RAW in 100CANON with the exported JPG (2); then one folder pair each for
  // IMG_0005, IMG_0006 and IMG_0007.
  EXPECT_EQ(report.matchedCount, 4 + 2 + 1 + 1 + 1);
  EXPECT_EQ(relativePaths(report.rawMissing), std::vector<std::string>{"DCIM/101CANON/IMG_0006.CR3"});
  EXPECT_EQ(relativePaths(report.jpgMissing), std::vector<std::string>{"DCIM/100CANON/IMG_0007.JPG"});
  // The 101CANON pair of IMG_0005 is settled and left out. What remains is two RAWs and one JPG in
  // 100CANON, which neither the folder nor the name can settle.
  EXPECT_EQ(relativePaths(report.ambiguous),
            (std::vector<std::string>{"DCIM/100CANON/IMG_0005.CR3", "DCIM/100CANON/IMG_0005.DNG",
                                      "DCIM/100CANON/IMG_0005.JPG"}));
}

TEST(CompareDirectories, RefusesOverlappingFoldersWithoutTouchingTheScanState) {
  TempFolder temp;
  temp.folder("photos/raw");
  temp.folder("photos/raw2");
  temp.folder("photos/jpg");
  std::filesystem::create_directory_symlink(temp.at("photos"), temp.at("link"));
  // The comparison alone, over a scan state the test sets up.
  ScanState state;
  FolderComparison comparison(state);
  // An arbitrary mark in the progress record. The overlap check comes before the run is started,
  // so a refused comparison must leave it as it is.
  state.update([](ScanProgress& scanning) { scanning.count = 42; });
  // Covers a parent and its child in both orders, the same folder with a trailing slash, and the
  // same folder reached through a link, which comparing the unresolved text would miss.
  const std::pair<std::string, std::string> overlapping[] = {
      {temp.at("photos"), temp.at("photos/jpg")},
      {temp.at("photos/jpg"), temp.at("photos")},
      {temp.at("photos/raw"), temp.at("photos/raw/")},
      {temp.at("link/raw"), temp.at("photos/raw/../raw")},
  };
  for (const auto& [raw, jpg] : overlapping) {
    SCOPED_TRACE(raw + " | " + jpg);
    EXPECT_EQ(failureOf([&] { comparison.compare(raw, jpg); }), "RAW 与 JPG 请选择两个不重叠的文件夹");
    EXPECT_EQ(state.status().count, 42);
  }
  // "raw" is a text prefix of "raw2", yet they are siblings, so overlap has to be judged by whole
  // path components. An empty message means that nothing was thrown.
  EXPECT_EQ(failureOf([&] { comparison.compare(temp.at("photos/raw"), temp.at("photos/raw2")); }), "");
}

TEST(CompareDirectories, RefusesWhileAScanRunsAndStopsWhenAsked) {
  TempFolder temp;
  // Enough files to give the polling loop below a fair chance of seeing the walk while it is under
  // way.
  constexpr int kRawFiles = 3000;
  for (int i = 0; i < kRawFiles; ++i) temp.write("raw/IMG_" + std::to_string(i) + ".CR3", "r");
  temp.folder("jpg");
  ScanState state;
  FolderComparison comparison(state);

  state.update([](ScanProgress& scanning) {
    scanning.running = true;
    scanning.count = 7;
  });
  EXPECT_EQ(failureOf([&] { comparison.compare(temp.at("raw"), temp.at("jpg")); }), "已有扫描任务，请等待完成或取消");
  EXPECT_EQ(state.status().count, 7) << "the running scan is not disturbed";
  state.update([](ScanProgress& scanning) { scanning.running = false; });
  state.cancel();  // a request before the comparison starts has no effect
  EXPECT_EQ(failureOf([&] { comparison.compare(temp.at("raw"), temp.at("jpg")); }), "");

  // Stop while the RAW side is being walked. The walk may outrun the poll; try a few times.
  bool caught = false;
  for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
    std::future<std::string> outcome = std::async(
        std::launch::async, [&] { return failureOf([&] { comparison.compare(temp.at("raw"), temp.at("jpg")); }); });
    while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !caught) {
      const ScanProgress scanning = state.status();
      // The JPG folder is empty, so a running count between 0 and 3000 means that the RAW side is
      // still being walked. A finished earlier attempt leaves the count at 3000 and does not
      // match.
      if (scanning.running && scanning.count > 0 && scanning.count < kRawFiles) {
        state.cancel();
        caught = true;
      }
    }
    // Waits for the comparison to end before the next attempt, since two runs on one state would
    // make the later one fail as busy. An attempt that finished unseen is not judged.
    const std::string failure = outcome.get();
    if (caught) {
      EXPECT_EQ(failure, "扫描已取消");
    }
  }
  EXPECT_TRUE(caught) << "never saw the comparison in the middle of its RAW side";
  // The run must give the state back when it ends by an exception too, or later scans would be
  // refused as busy.
  EXPECT_FALSE(state.status().running);
}

// Run as root, permissions refuse nothing: the comparison runs in a child process that gives up
// root (to "nobody") first, so that the kernel really refuses what the modes forbid. Answers the
// progress record's error count and the report.
std::pair<std::int64_t, DirectoryCompareReport> compareAsNobody(TempFolder& temp, const std::string& raw,
                                                                const std::string& jpg) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(channel[0]);
    // The group is changed first, because a process that has given up its root user may no longer
    // change its group. The child leaves through _exit, so it does not run the test program's exit
    // handlers; codes 2, 3 and 4 tell a failed change of user, an exception and an incomplete
    // write apart.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string text;
    try {
      Engine engine(temp.at("store"));
      const DirectoryCompareReport report = engine.compareDirectories(raw, jpg);
      // The error count travels on a line of its own because the report keeps at most 500 issues
      // per side and cannot give the full number.
      text = std::to_string(engine.scanStatus().errorCount) + "\n" + encodeText(report);
    } catch (...) {
      ::_exit(3);
    }
    const bool written = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[65536];
  // Reads to the end of the pipe before waiting for the child. In the other order, a report larger
  // than the pipe's buffer would leave the child stuck in write and the parent in waitpid. The end
  // is seen because the parent has closed its own write end.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
  ::close(channel[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos) throw std::runtime_error("no reply from the child");
  return {std::stoll(text.substr(0, newline)), decodeText<DirectoryCompareReport>(text.substr(newline + 1))};
}

TEST(CompareDirectories, KeepsFiveHundredIssuesAndCountsThemAll) {
  TempFolder temp;
  // The child may run as another user, who needs search permission here to reach either side.
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  temp.write("raw/IMG_1.CR3", "r");
  // Mode 0 makes opening each folder fail, which gives one issue per folder: 600 counted, the
  // first 500 kept.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(::mkdir(temp.at("raw/locked" + std::to_string(i)).c_str(), 0), 0);
  temp.folder("jpg");
  ASSERT_EQ(::chmod(temp.at("raw").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp.at("jpg").c_str(), 0755), 0);

  const auto [errorCount, report] = compareAsNobody(temp, temp.at("raw"), temp.at("jpg"));
  EXPECT_EQ(errorCount, 600);
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.rawErrors.size(), 500u);
  EXPECT_EQ(report.rawCount, 1);
  // IMG_1 has no JPG, but with part of the tree unread the report must not call it missing.
  EXPECT_TRUE(report.rawMissing.empty());
  const Error denied = Error::posix(EACCES);
  EXPECT_TRUE(std::all_of(report.rawErrors.begin(), report.rawErrors.end(), [&](const CompareIssue& issue) {
    return issue.message == denied.message() && issue.path.starts_with(temp.at("raw/locked"));
  }));
}

// A folder that can be listed but not searched names its photos, yet none can be examined:
// each is an issue, even those whose names pair up.
TEST(CompareDirectories, PhotosThatCannotBeExaminedAreIssues) {
  TempFolder temp;
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  temp.write("raw/IMG_1.CR3", "r");
  temp.write("raw/IMG_2.CR3", "r");
  temp.write("jpg/open/IMG_3.jpg", "j");
  temp.write("jpg/listed/IMG_1.jpg", "j");
  temp.write("jpg/listed/IMG_2.jpg", "j");
  for (const char* folder : {"raw", "jpg", "jpg/open"}) ASSERT_EQ(::chmod(temp.at(folder).c_str(), 0755), 0);
  // Mode 0444 lets the names be read but not the entries examined. The first photo's failure marks
  // the folder, so the second is examined as well and gives its own issue, while "open" is judged
  // separately and its photo is counted.
  ASSERT_EQ(::chmod(temp.at("jpg/listed").c_str(), 0444), 0);

  const auto [errorCount, report] = compareAsNobody(temp, temp.at("raw"), temp.at("jpg"));
  EXPECT_EQ(errorCount, 2);
  EXPECT_FALSE(report.complete);
  const std::string denied = Error::posix(EACCES).message();
  std::vector<CompareIssue> issues = report.jpgErrors;
  // The walk's order within a folder is not something this test relies on, so the issues are put
  // in path order before they are compared.
  std::sort(issues.begin(), issues.end(), [](const CompareIssue& a, const CompareIssue& b) { return a.path < b.path; });
  EXPECT_EQ(issues, (std::vector<CompareIssue>{{temp.at("jpg/listed/IMG_1.jpg"), denied},
                                               {temp.at("jpg/listed/IMG_2.jpg"), denied}}));
  EXPECT_EQ(report.rawCount, 2);
  EXPECT_EQ(report.jpgCount, 1);
  EXPECT_EQ(report.matchedCount, 0);
  EXPECT_TRUE(report.rawMissing.empty() && report.jpgMissing.empty());
  // Gives search and write permission back, without which a user other than root could not delete
  // the files inside.
  ASSERT_EQ(::chmod(temp.at("jpg/listed").c_str(), 0755), 0);
}

}  // namespace
}  // namespace tavrin

// Damaged and unwritable history and index files: every operation on them fails cleanly and
// leaves the file byte for byte as it was.
#include "engine/records/record_list_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "engine/base/error.h"
#include "engine/engine.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

// One list file with the engine calls that use it. The first operation must be the one that only
// reads, since the failed-write test skips it.
struct ListFile {
  const char* name;
  // The cuts are made from these bytes, so they must be exactly what the encoder writes.
  std::string bytes;  // a sound file with a few entries
  std::vector<std::pair<const char*, std::function<void(Engine&)>>> operations;
};

// The order counts: the broken-entries test takes the history as element 0 and the archive index
// as element 1.
std::vector<ListFile> listFiles() {
  return {
      {"number-history.json",
       encodeText(std::vector<NumberList>{
           {"6F9619FF-8B86-4011-B42D-00CF4FC964FF", {"IMG_0001", " 0002 ", "\u7f16\u53f7"}, "2024-05-01T06:03:22Z"},
           {"A1B2C3D4-0000-4000-8000-000000000001",
            {"cafe\u0301", "\U0001f468\u200d\U0001f469"},
            "2024-05-02T06:03:22Z"}}),
       {{"numberHistory", [](Engine& e) { e.numberHistory(); }},
        {"saveNumberList",
         [](Engine& e) {
           e.saveNumberList({"1", "2"});
         }},
        {"removeNumberList", [](Engine& e) { e.removeNumberList("6F9619FF-8B86-4011-B42D-00CF4FC964FF"); }}}},
      {"archives.json",
       encodeText(std::vector<Archive>{{"/media/u/\u5a5a\u793c/", "\u5a5a\u793c", 1234, "2024-05-01T06:03:22Z"},
                                       {"/home/u/Photos", "Photos", 0, "2024-05-02T06:03:22Z"}}),
       {{"archives", [](Engine& e) { e.archives(); }},
        {"saveArchive", [](Engine& e) { e.saveArchive("/home/u/New", 3); }},
        {"removeArchive", [](Engine& e) { e.removeArchive("/home/u/Photos"); }}}},
  };
}

// Counts the direct entries of the folder, files and folders alike, so a leftover temporary file
// beside the list shows up as a second entry.
std::size_t entriesIn(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Runs every operation on `bytes` as the file and requires each to throw and to leave the
// file and its folder as they were.
void expectEveryOperationFails(const ListFile& file, const std::string& bytes) {
  // All operations share this one folder; as each must leave the bytes alone, the next one meets
  // the same damage.
  TempFolder temp;
  Engine engine(temp.path());
  const std::string path = temp.write(file.name, bytes);
  for (const auto& [operation, run] : file.operations) {
    SCOPED_TRACE(operation);
    // Only the engine's own error type passes; an exception from the JSON library or the standard
    // library that got through would fail here.
    EXPECT_THROW(run(engine), Error);
    EXPECT_EQ(contentsOf(path), bytes);
    EXPECT_EQ(entriesIn(temp.path()), 1u) << "no temporary file is left behind";
  }
}

// Cuts the file after every possible number of bytes, from none to all but the last. Each cut
// loses at least the closing bracket of the array, so no prefix is a complete list. The cut at 0
// shows that an empty file is damage, unlike a missing one, which reads as an empty list.
TEST(ListFileDamage, EveryTruncationFailsEveryOperationAndIsLeftAsItWas) {
  for (const ListFile& file : listFiles()) {
    SCOPED_TRACE(file.name);
    {
      // The sound file itself works with every operation: the failures below are the cuts'.
      TempFolder temp;
      Engine engine(temp.path());
      temp.write(file.name, file.bytes);
      // The save and the removal rewrite this copy, which is why the cuts below start from the
      // bytes in memory.
      for (const auto& [operation, run] : file.operations) EXPECT_NO_THROW(run(engine)) << operation;
    }
    for (std::size_t length = 0; length < file.bytes.size(); ++length) {
      SCOPED_TRACE("cut at " + std::to_string(length));
      expectEveryOperationFails(file, file.bytes.substr(0, length));
      if (::testing::Test::HasFailure()) return;  // one cut's failures are enough to read
    }
  }
}

// Except for the broken syntax cases, these texts are well-formed JSON of the wrong shape, so it
// is the decoding of the fields that has to refuse them. One bad entry fails the whole list: a
// sound first entry followed by 7 is not read as a list of one, which a later save would then
// write back without the rest.
TEST(ListFileDamage, BrokenEntriesFailEveryOperation) {
  const std::vector<std::pair<const char*, std::string>> history{
      {"an object, not an array", R"({"id":"X","names":["1"],"updated":"2024-05-01T06:03:22Z"})"},
      {"missing updated", R"([{"id":"X","names":["1"]}])"},
      {"null id", R"([{"id":null,"names":["1"],"updated":"t"}])"},
      {"names not texts", R"([{"id":"X","names":[1],"updated":"t"}])"},
      {"an entry that is not an object", R"([{"id":"X","names":["1"],"updated":"t"},7])"},
      {"trailing garbage", R"([]x)"},
  };
  // The same for the archive index, where the count must be a whole number: neither the text "3"
  // nor 1.5 is taken.
  const std::vector<std::pair<const char*, std::string>> index{
      {"count as text", R"([{"path":"/a","name":"a","count":"3","updated":"t"}])"},
      {"count with a fraction", R"([{"path":"/a","name":"a","count":1.5,"updated":"t"}])"},
      {"missing path", R"([{"name":"a","count":1,"updated":"t"}])"},
      {"not JSON", "[,]"},
  };
  const std::vector<ListFile> files = listFiles();
  for (const auto& [name, bytes] : history) {
    SCOPED_TRACE(name);
    expectEveryOperationFails(files[0], bytes);
  }
  for (const auto& [name, bytes] : index) {
    SCOPED_TRACE(name);
    expectEveryOperationFails(files[1], bytes);
  }
}

// Reading a folder as a file fails with EISDIR for root too, whereas removed permissions would not
// stop root. The system's code must come through unchanged, also from the save and the removal,
// which read before they write.
TEST(ListFileDamage, UnreadableFileFailsWithTheFileSystemError) {
  for (const ListFile& file : listFiles()) {
    SCOPED_TRACE(file.name);
    TempFolder temp;
    Engine engine(temp.path());
    temp.folder(file.name);  // a folder where the file should be
    for (const auto& [operation, run] : file.operations) {
      SCOPED_TRACE(operation);
      try {
        run(engine);
        ADD_FAILURE() << "succeeded";
      } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "POSIX");
        EXPECT_EQ(error.code(), EISDIR);
      }
      EXPECT_TRUE(std::filesystem::is_directory(temp.at(file.name)));
    }
  }
}

// A file size limit makes every write fail, also for root, without a special file system.
class FileSizeLimit {
 public:
  // A write past the limit raises SIGXFSZ, whose default action ends the process. It is therefore
  // ignored before the limit is set, and the write then fails with EFBIG instead.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A lowered hard limit could not be raised again without
    // privileges, and the rest of the test run would stay limited.
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse, so the signal is still ignored for as long as the low limit holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedSignal_);
  }

 private:
  // Both the limit and the signal action belong to the whole process, so the earlier values are
  // kept to be put back.
  rlimit saved_{};
  void (*savedSignal_)(int) = nullptr;
};

TEST(ListFileDamage, FailedWriteKeepsThePreviousFile) {
  for (const ListFile& file : listFiles()) {
    SCOPED_TRACE(file.name);
    TempFolder temp;
    Engine engine(temp.path());
    const std::string path = temp.write(file.name, file.bytes);
    // Skip the read-only first operation: the two writers must fail with the write error.
    for (std::size_t i = 1; i < file.operations.size(); ++i) {
      SCOPED_TRACE(file.operations[i].first);
      try {
        // With one byte allowed, not even an empty list "[]" fits. The limit lives inside the try
        // block, so an exception lifts it before the checks in the handler run.
        FileSizeLimit limit(1);
        file.operations[i].second(engine);
        ADD_FAILURE() << "succeeded";
      } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "POSIX");
        EXPECT_EQ(error.code(), EFBIG);
      }
      // The old list survives because the new text goes to a temporary file first and takes the
      // final name only once it is complete.
      EXPECT_EQ(contentsOf(path), file.bytes);
      EXPECT_EQ(entriesIn(temp.path()), 1u) << "the temporary file is removed";
    }
  }
}

// A missing file and a missing folder above it both give ENOENT and read as empty. A regular file
// in the place of a folder gives ENOTDIR, which must be reported.
TEST(ListFile, MissingFileReadsAsEmptyButAMissingFolderOnTheWayIsNoError) {
  TempFolder temp;
  EXPECT_TRUE(readRecordList<Archive>(temp.at("none.json")).empty());
  EXPECT_TRUE(readRecordList<Archive>(temp.at("no/folder/none.json")).empty());
  temp.write("file", "x");
  EXPECT_THROW(readRecordList<Archive>(temp.at("file/none.json")), Error) << "ENOTDIR is not absence";
}

}  // namespace
}  // namespace tavrin

// fault_fs does what its rules say, and the page cache over it behaves as over a real disk: the
// fault tests of the engine rest on both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>

#include "tests/fault_fs/fault_fs_control.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

// The value steps by 131 per byte, which is odd, so 256 consecutive bytes within a page are all
// different. Adding the page number shifts each page by one: byte 0 is 0, byte 1 is 131 and byte
// 4096 is 1. A page served in place of its neighbour therefore shows up in a comparison. The
// sequence repeats after 256 pages, which is 1 MiB.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return bytes;
}

// A failed read keeps the bytes that arrived before it, so both fields can be set at once. A
// failed open gives no bytes and the errno of open.
struct ReadResult {
  std::string bytes;
  int error = 0;  // errno of the read that failed, 0 at end of file
};

// Reads to the end of the file or to the first error. `flags` are added to those of open, so a
// caller can pass O_DIRECT.
ReadResult readAll(const std::string& path, int flags = 0) {
  ReadResult result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return {"", errno};
  const size_t chunk = 1 << 20;
  // O_DIRECT needs an aligned buffer, and mmap returns page-aligned memory, which a std::string
  // does not promise.
  void* buffer = ::mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  while (true) {
    ssize_t got = ::read(fd, buffer, chunk);
    if (got < 0) {
      result.error = errno;
      break;
    }
    // Only 0 ends the loop. A short read just leads to another one, which is how the "read short"
    // case still collects the whole file.
    if (got == 0) break;
    result.bytes.append(static_cast<char*>(buffer), static_cast<size_t>(got));
  }
  ::munmap(buffer, chunk);
  ::close(fd);
  return result;
}

// Writes `bytes` in 1 MiB writes; the errno of the first failing call (write or fsync), else 0.
int writeAll(const std::string& path, const std::string& bytes, size_t* written = nullptr) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, std::min<size_t>(1 << 20, bytes.size() - done));
    if (put < 0) {
      error = errno;
      break;
    }
    // A short write moves on by what was taken, and the next call meets the error. With "enospc
    // after=1000000", the expected count of 1000000 lies inside the first 1 MiB write.
    done += static_cast<size_t>(put);
  }
  // The fsync is what brings out errors of pages the kernel took but had not sent yet. It is
  // skipped after a failed write, so the first error is the one returned.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (written) *written = done;
  return error;
}

// Gives -1 when stat fails, which the pulled card test uses to see that a file is gone.
long sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A skip in SetUp keeps the test body from running. `dir` outlives the FaultFs objects, which are
// locals of the test bodies, so each mount is gone before its folders are destroyed.
class FaultFsTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVRIN_SKIP_WITHOUT_FUSE(); }
  TempFolder dir;
  // At 3 MiB, the file reaches past every `after=` offset used in these tests.
  const std::string bytes = pattern(3 << 20);
};

TEST_F(FaultFsTest, ReadRules) {
  struct Case {
    const char* name;
    const char* rule;
    FaultFsOptions options;
    size_t expectedSize;
    int expectedError;
    long corruptedAt;  // -1: the bytes read are the file's
  };
  const Case cases[] = {
      {"no rule", "", {}, 3 << 20, 0, -1},
      // Uncached, so the kernel's read-ahead cannot turn the early end into a page-sized one.
      {"early end of file, size kept", "read eof after=1000000", {.directIo = true}, 1000000, 0, -1},
      {"EIO in the middle", "read eio after=2000000", {}, 0, EIO, -1},
      {"one corrupted byte", "read corrupt after=123457", {}, 3 << 20, 0, 123457},
      {"short reads seen by the reader", "read short", {.directIo = true}, 3 << 20, 0, -1},
      {"another file's rule", "read eio path=other.bin", {}, 3 << 20, 0, -1},
  };
  // Each case gets its own folders and mount, so no rule or cached page carries over to the next
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder run;
    run.write("backing/DCIM/a.bin", bytes);
    FaultFs fs(run.folder("backing"), run.folder("mount"), c.options);
    ASSERT_TRUE(fs.mounted());
    if (*c.rule) {
      ASSERT_TRUE(fs.add(c.rule));
    }
    ReadResult got = readAll(fs.at("DCIM/a.bin"));
    EXPECT_EQ(got.error, c.expectedError);
    if (c.expectedError == 0) {
      ASSERT_EQ(got.bytes.size(), c.expectedSize);
      std::string expected = bytes.substr(0, c.expectedSize);
      // Corruption means every bit of that byte is inverted. At offset 123457 the pattern holds
      // 97, so the reader must get 158 there and the right bytes everywhere else.
      if (c.corruptedAt >= 0) expected[c.corruptedAt] ^= 0xFF;
      EXPECT_TRUE(got.bytes == expected);
    } else {
      // Only an upper bound holds here. The page cache is filled in whole pages, and the one
      // containing offset 2000000 begins at 1998848, so the error can come before the rule's exact
      // offset.
      EXPECT_LT(got.bytes.size(), 2000000u);
    }
    EXPECT_EQ(sizeOf(fs.at("DCIM/a.bin")), 3 << 20) << "the file's size stays whatever its reads do";
  }
}

TEST_F(FaultFsTest, CountLimitsARuleAndPathsAreGlobs) {
  dir.write("backing/DCIM/100/a.JPG", bytes);
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  // The file lies in DCIM/100, so this also checks that `*` matches across a slash.
  ASSERT_TRUE(fs.add("read corrupt after=10 count=1 path=DCIM/*.JPG"));
  EXPECT_FALSE(readAll(fs.at("DCIM/100/a.JPG")).bytes == bytes);
  // Without this, the second read would get the corrupted page from the cache and never reach
  // fault_fs.
  fs.dropCaches();
  EXPECT_TRUE(readAll(fs.at("DCIM/100/a.JPG")).bytes == bytes) << "a second read from the device is right";
  EXPECT_NE(fs.status().find("hits=1"), std::string::npos) << fs.status();
}

TEST_F(FaultFsTest, CachedPagesServeReadsUntilDropped) {
  dir.write("backing/a.bin", bytes);
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  // This read fills the page cache before the rule exists. The rule acts only on requests that
  // reach fault_fs, so the next read still succeeds.
  ASSERT_TRUE(readAll(fs.at("a.bin")).bytes == bytes);
  ASSERT_TRUE(fs.add("read eio"));
  EXPECT_TRUE(readAll(fs.at("a.bin")).bytes == bytes) << "a second open reads the page cache, as on a disk";
  fs.dropCaches();
  EXPECT_EQ(readAll(fs.at("a.bin")).error, EIO);
}

TEST_F(FaultFsTest, FlipStoresWrongBytesWhileTheCacheHoldsTheWrittenOnes) {
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  ASSERT_TRUE(fs.add("write flip path=*.partial"));
  ASSERT_EQ(writeAll(fs.at("x.partial"), bytes), 0);
  EXPECT_TRUE(readAll(fs.at("x.partial")).bytes == bytes) << "the page cache still holds what was written";
  // Read from the backing folder, not through the mount, so the page cache over fault_fs plays no
  // part.
  const std::string stored = contentsOf(dir.at("backing/x.partial"));
  ASSERT_EQ(stored.size(), bytes.size());
  size_t differing = 0;
  for (size_t i = 0; i < stored.size(); i++) differing += stored[i] != bytes[i];
  EXPECT_GE(differing, 3u) << "one flipped byte in every write request (1 MiB at most)";
  EXPECT_TRUE(readAll(fs.at("x.partial"), O_DIRECT).bytes == stored) << "O_DIRECT reads what is stored";
  int fd = ::open(fs.at("x.partial").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A length of 0 means up to the end of the file. DONTNEED leaves dirty pages in place, so it
  // relies on the fsync in writeAll having cleaned them. The call returns its error number and
  // does not set errno.
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  ::close(fd);
  EXPECT_TRUE(readAll(fs.at("x.partial")).bytes == stored) << "with the pages dropped, reads see what is stored";
  ASSERT_EQ(writeAll(fs.at("plain.bin"), bytes), 0);
  EXPECT_TRUE(contentsOf(dir.at("backing/plain.bin")) == bytes) << "other files are stored right";
}

TEST_F(FaultFsTest, WriteRules) {
  struct Case {
    const char* name;
    const char* rule;
    FaultFsOptions options;
    int expectedError;
    long expectedWritten;  // -1: any
  };
  // For a failing fsync the full 3 MiB counts as written, since every write was accepted. With
  // write-back, the number of bytes accepted before the error is not fixed, hence -1.
  const Case cases[] = {
      {"disk full after 1 MB", "write enospc after=1000000", {}, ENOSPC, 1000000},
      {"EIO after 2 MB", "write eio after=2000000", {}, EIO, 2000000},
      {"fsync fails", "fsync eio path=*.bin", {}, EIO, 3 << 20},
      {"write-back: the error comes at fsync", "write eio after=2000000", {.writebackCache = true}, EIO, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder run;
    FaultFs fs(run.folder("backing"), run.folder("mount"), c.options);
    ASSERT_TRUE(fs.add(c.rule));
    size_t written = 0;
    EXPECT_EQ(writeAll(fs.at("a.bin"), bytes, &written), c.expectedError);
    if (c.expectedWritten >= 0) {
      EXPECT_EQ(static_cast<long>(written), c.expectedWritten);
    }
  }
}

TEST_F(FaultFsTest, FullDiskShowsInFreeSpace) {
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  ASSERT_TRUE(fs.add("write enospc after=1048576"));
  struct statvfs st {};
  ASSERT_EQ(::statvfs(fs.mountPoint().c_str(), &st), 0);
  // Nothing has been written yet, so the whole 1048576 bytes of the rule are still left. The
  // backing disk itself may have less, hence "at most".
  EXPECT_LE(st.f_bavail * st.f_frsize, 1048576u);
}

TEST_F(FaultFsTest, FolderFlushRenameAndOpenRules) {
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  dir.write("backing/a.tmp", "x");
  ASSERT_TRUE(fs.add("fsyncdir eio\nrename eio path=*.tmp\nopen eacces path=locked.bin"));
  int folder = ::open(fs.mountPoint().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(::fsync(folder), -1);
  EXPECT_EQ(errno, EIO);
  ::close(folder);
  // The rule's glob is matched against the old name: a.jpg would not match *.tmp.
  EXPECT_EQ(::rename(fs.at("a.tmp").c_str(), fs.at("a.jpg").c_str()), -1);
  EXPECT_EQ(errno, EIO);
  dir.write("backing/locked.bin", "x");
  EXPECT_EQ(readAll(fs.at("locked.bin")).error, EACCES);
  EXPECT_FALSE(fs.add("read sideways")) << "a rule it cannot read is refused";
}

TEST_F(FaultFsTest, HungReadWaitsForReleaseWhileOthersGoOn) {
  dir.write("backing/a.bin", bytes);
  dir.write("backing/b.bin", "other");
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  ASSERT_TRUE(fs.add("read hang after=1000000 path=a.bin"));
  // The read blocks inside the kernel, so it needs its own thread while this one checks and
  // releases it.
  auto reader = std::async(std::launch::async, [&] { return readAll(fs.at("a.bin")); });
  ASSERT_TRUE(fs.waitHung());
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(readAll(fs.at("b.bin")).bytes, "other") << "other files are served meanwhile";
  // Dropping the rule along with the release lets the rest of the file be read without hanging
  // again.
  fs.clear();
  EXPECT_TRUE(reader.get().bytes == bytes);
}

TEST_F(FaultFsTest, PulledCardFailsOpenFilesAndLeavesAnEmptyFolder) {
  dir.write("backing/a.bin", bytes);
  FaultFs fs(dir.folder("backing"), dir.folder("mount"));
  ASSERT_TRUE(fs.add("read hang after=1000000"));
  int fd = ::open(fs.at("a.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto reader = std::async(std::launch::async, [&] {
    std::string buffer(4 << 20, '\0');
    // Starts at 1048576, past the rule's 1000000, so the read hangs. errno belongs to the thread,
    // so it is returned from here and not looked up after get().
    return ::pread(fd, buffer.data(), buffer.size(), 1 << 20) < 0 ? errno : 0;
  });
  ASSERT_TRUE(fs.waitHung());
  fs.pull();
  // The kernel fails the request that was in flight with ECONNABORTED or, when the connection
  // is already down by the time it is answered, ENOTCONN: both mean the card is gone.
  const int stuckRead = reader.get();
  EXPECT_TRUE(stuckRead == ENOTCONN || stuckRead == ECONNABORTED)
      << "a read stuck on a pulled card ends: " << stuckRead;
  char byte;
  // A descriptor opened before the pull stays tied to the dead mount, even for bytes the rule
  // never covered.
  EXPECT_EQ(::pread(fd, &byte, 1, 0), -1);
  ::close(fd);
  EXPECT_EQ(sizeOf(fs.at("a.bin")), -1) << "the card's files are gone from the folder";
  EXPECT_EQ(contentsOf(dir.at("backing/a.bin")), bytes);
}

// Writes the file whole and flushes it, or only writes it.
void put(const std::string& path, const std::string& bytes, bool flush) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed ASSERT returns from this helper only; the calling test goes on with the failure
  // recorded.
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (flush) {
    // This makes the file's bytes durable but not its name, which needs flushFolder on the folder
    // holding it.
    ASSERT_EQ(::fsync(fd), 0);
  }
  ::close(fd);
}

void flushFolder(const std::string& path) {
  // Covers the entries of this one folder: names added, removed or renamed. Entries of its
  // subfolders need their own flush.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
}

TEST(FaultFsPowerCut, KeepsOnlyWhatWasFlushedAndTheInodesOfFilesThatStayed) {
  TAVRIN_SKIP_WITHOUT_FUSE();
  TempFolder dir;
  // Written before the mount, so it counts as already on the disk.
  dir.write("backing/old", "on the disk before");
  FaultFs disk(dir.folder("backing"), dir.folder("disk"), {.directIo = true, .volatileCache = true});
  ASSERT_TRUE(disk.mounted());
  put(disk.at("kept"), "flushed, named", true);
  ASSERT_EQ(::mkdir(disk.at("sub").c_str(), 0755), 0);
  flushFolder(disk.mountPoint());
  // The flush above saved the name "sub", but "sub" itself is never flushed, so this file is lost
  // although its bytes were flushed.
  put(disk.at("sub/unnamed"), "flushed, its folder not", true);
  put(disk.at("named-empty"), "named, never flushed", false);
  put(disk.at("renamed"), "flushed, then renamed", true);
  // The last flush before the cut. It saves the names "named-empty" and "renamed"; the rename and
  // the removal below come after it and must be undone.
  flushFolder(disk.mountPoint());
  ASSERT_EQ(::rename(disk.at("renamed").c_str(), disk.at("moved").c_str()), 0);
  // Opening truncates the file, so both the truncation and the new bytes are unflushed, and the
  // old text must return.
  put(disk.at("old"), "rewritten, never flushed", false);
  ASSERT_EQ(::unlink(disk.at("kept").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(disk.at("old").c_str(), &before), 0);

  ASSERT_TRUE(disk.cut());
  EXPECT_EQ(readAll(disk.at("old")).error, EIO) << "the power is off";
  // The default seed 0 brings back exactly what was flushed, which makes the checks below
  // repeatable.
  ASSERT_TRUE(disk.reboot());

  EXPECT_EQ(readAll(disk.at("old")).bytes, "on the disk before");
  struct stat after {};
  ASSERT_EQ(::stat(disk.at("old").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a file that stayed in place keeps its inode";
  EXPECT_EQ(readAll(disk.at("kept")).bytes, "flushed, named") << "its removal was not flushed";
  EXPECT_EQ(readAll(disk.at("sub/unnamed")).error, ENOENT);
  EXPECT_EQ(readAll(disk.at("named-empty")).bytes, "");
  EXPECT_EQ(readAll(disk.at("renamed")).bytes, "flushed, then renamed");
  EXPECT_EQ(readAll(disk.at("moved")).error, ENOENT);
  EXPECT_EQ(disk.status().find("unflushed files 0 folders 0") != std::string::npos, true) << disk.status();
}

}  // namespace
}  // namespace tavrin::testing

#include "engine/import/verified_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "engine/base/atomic_file.h"
#include "engine/base/chunk_verifier.h"
#include "engine/base/creation_failure.h"
#include "engine/base/error.h"
#include "engine/base/file_io.h"
#include "engine/base/file_modes.h"
#include "engine/base/io_hints.h"
#include "engine/base/move_without_replacing.h"
#include "engine/base/paths.h"
#include "engine/base/sha256.h"
#include "engine/base/uuid.h"
#include "engine/import/destination_naming.h"
#include "engine/import/digest.h"
#include "engine/import/partial_files.h"
#include "engine/records/record_store.h"

namespace tavrin {
namespace {

constexpr std::size_t kChunkSize = ChunkVerifier::kChunkSize;

constexpr const char* kQuickSkipPhase = "快速跳过已校验照片";
constexpr const char* kLegacyPhase = "核验已导入照片";
constexpr const char* kEarlyCheckPhase = "读取源片并检查重复";
constexpr const char* kCopyPhase = "复制";
constexpr const char* kVerifyPhase = "校验目标文件";
constexpr const char* kRecordDigestPhase = "读取已导入照片的校验值";
constexpr const char* kSourceCheckPhase = "重新读取源文件";
constexpr const char* kInconsistentRead = "复制期间源文件读取不一致，请检查读卡器后重试";

std::string partialPathIn(const std::string& folder) {
  return joinPath(folder, ".tavrin-" + randomUUID() + ".partial");
}

// Fills the chunk from the file (a read may return less), so that chunks lie on 4 MiB
// boundaries of the copy; fewer bytes only at the end of the file. Throws Error.
std::size_t readChunk(int fd, char* chunk) {
  const ssize_t filled = readFully(fd, chunk, kChunkSize);
  if (filled < 0) throw Error::posix(errno);
  return static_cast<std::size_t>(filled);
}

// The next read of the file comes from the device, not from pages cached by an earlier read.
void dropCachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // the read that follows reports it
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The folder entries of a moved file reach the device, the new folders' own entries too.
void syncFolders(const std::string& finalPath, const std::string& folder) {
  const std::string parent = parentPath(finalPath);
  syncFolder(parent);
  if (parent != folder) syncFolder(folder);
}

// The two open files of one copy and its partial file. Whatever way `copy` ends, both files
// are closed and the partial file, if this copy created it, is removed.
class CopyFiles {
 public:
  explicit CopyFiles(std::string partial) : partial_(std::move(partial)) {}
  ~CopyFiles() {
    closeSource();
    if (partialFd >= 0) ::close(partialFd);
    // After a move the name is gone and this does nothing.
    if (created) ::unlink(partial_.c_str());
    if (lockFd >= 0) ::close(lockFd);
  }
  CopyFiles(const CopyFiles&) = delete;
  CopyFiles& operator=(const CopyFiles&) = delete;

  void closeSource() {
    if (sourceFd >= 0) ::close(sourceFd);
    sourceFd = -1;
  }
  // A close error of a written file can mean lost data: it is raised.
  void closePartial() {
    const int fd = std::exchange(partialFd, -1);
    if (::close(fd) != 0) throw Error::posix(errno);
  }

  int sourceFd = -1;
  int partialFd = -1;
  int lockFd = -1;  // holds the partial file's lock until it is moved or removed
  bool created = false;

 private:
  std::string partial_;
};

bool sameSourceAttributes(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ino == after.st_ino;
}

struct stat sourceAttributes(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw Error::posix(errno);
  return status;
}

// The photo may already have been imported to an older location under the root. Absent: go
// on and copy; false: the photo is there (and recorded when its files stood still).
std::optional<bool> checkLegacyLocation(JobContext& job, const Photo& photo, const std::string& root,
                                        const std::optional<FileStamp>& stamp, const std::string& recordFile,
                                        PlacedCopy* placed) {
  if (!photo.legacyRelativePath || photo.legacyRelativePath->starts_with("/")) return std::nullopt;
  const std::string& relative = *photo.legacyRelativePath;
  for (std::size_t begin = 0; begin <= relative.size();) {
    const std::size_t slash = std::min(relative.find('/', begin), relative.size());
    if (relative.compare(begin, slash - begin, "..") == 0 && slash - begin == 2) return std::nullopt;
    begin = slash + 1;
  }
  const std::string legacy = standardizedPath(joinPath(root, relative));
  struct stat status {};
  if (!isInside(legacy, standardizedPath(root)) || ::stat(legacy.c_str(), &status) != 0) return std::nullopt;

  const auto legacyStamp = FileStamp::of(legacy);
  if (!legacyStamp) return std::nullopt;
  const std::string sourceDigest = hashFile(photo.path, std::string(kLegacyPhase), job);
  const std::string legacyDigest = hashFile(legacy, std::string(kLegacyPhase), job);
  if (sourceDigest != legacyDigest || FileStamp::of(legacy) != legacyStamp) return std::nullopt;
  const auto stampNow = FileStamp::of(photo.path);
  if (stamp != stampNow) return std::nullopt;
  if (placed) *placed = {legacy, legacyDigest};
  if (!stamp) return false;
  if (FileStamp::of(photo.path) == stamp && FileStamp::of(legacy) == legacyStamp)
    remember(CopyRecord{*stamp, legacy, *legacyStamp, legacyDigest}, recordFile);
  return false;
}

}  // namespace

VerifiedCopy::VerifiedCopy(std::string cacheStore,
                           std::function<void(const std::string&, const std::string&)> afterPartialWritten)
    : cacheStore_(std::move(cacheStore)), afterPartialWritten_(std::move(afterPartialWritten)) {}

void VerifiedCopy::beginJob(bool verifySource, bool matchImageData) {
  std::lock_guard<std::mutex> guard(lock_);
  verifySource_ = verifySource;
  matchImageData_ = matchImageData;
  partialsCleared_.clear();
}

bool VerifiedCopy::visited(const std::string& folder) {
  std::lock_guard<std::mutex> guard(lock_);
  return partialsCleared_.contains(folder);
}

void VerifiedCopy::clearOnFirstVisit(const std::string& folder) {
  bool firstVisit;
  {
    std::lock_guard<std::mutex> guard(lock_);
    firstVisit = partialsCleared_.insert(folder).second;
  }
  // What a copy that died left here (a crash, a kill, a power cut), once per job and folder.
  if (firstVisit) removeAbandonedPartialFiles(folder);
}

bool VerifiedCopy::copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName,
                        PlacedCopy* placed, FolderHandles* folders, JobContext& job) {
  const std::string& source = photo.path;
  const std::string folder = destinationFolder(photo, root, folderName);
  const bool visited = this->visited(folder);
  // A folder this job has visited was made then; a quick skip needs it no further, so it is
  // looked at again only before writing.
  if (!visited) {
    createFolders(folder);
    clearOnFirstVisit(folder);
  }
  const std::string planned = joinPath(folder, photo.name);
  const auto stamp = FileStamp::of(source, folders);
  const std::string recordFile = cacheURL(cacheStore_, "copy", {standardizedPath(source), standardizedPath(planned)});

  // Quick skip: the recorded copy still holds, so neither file is read.
  if (stamp) {
    const auto record = readRecord<CopyRecord>(recordFile, folders);
    if (record && record->source == *stamp && FileStamp::of(record->destination, folders) == record->target) {
      job.activity(kQuickSkipPhase, 0);
      if (!placed) return false;
      if (record->sha256) {
        *placed = {record->destination, *record->sha256};
        return false;
      }
      // Recorded before digests were kept: the copy is hashed once, and must stand still meanwhile.
      const std::string digest = hashFile(record->destination, std::string(kRecordDigestPhase), job);
      if (FileStamp::of(record->destination) == record->target) {
        remember(CopyRecord{record->source, record->destination, record->target, digest}, recordFile);
        *placed = {record->destination, digest};
      }
      return false;
    }
  }

  if (visited) createFolders(folder);
  if (const auto legacyResult = checkLegacyLocation(job, photo, root, stamp, recordFile, placed)) return *legacyResult;

  // The planned name is taken: find out whether it (or a same-name copy) already holds the
  // photo before writing anything, and record it so the next import skips quickly.
  bool matchImageData;
  {
    std::lock_guard<std::mutex> guard(lock_);
    matchImageData = matchImageData_;
  }
  struct stat plannedStatus {};
  if (::stat(planned.c_str(), &plannedStatus) == 0) {
    const std::string sourceDigest = hashFile(source, std::string(kEarlyCheckPhase), job);
    const DuplicateFound recorder = [&](const std::string& found, const std::optional<FileStamp>& foundStamp,
                                        const std::string& foundDigest) {
      // Only bytes equal to the card's are ever certified: an image-data match is named,
      // never recorded.
      const bool imageOnly = foundDigest != sourceDigest;
      if (placed) *placed = {found, foundDigest, imageOnly};
      if (imageOnly || !stamp || FileStamp::of(source) != stamp) return;
      const auto current = FileStamp::of(found);
      if (!current || (foundStamp && *foundStamp != *current)) return;
      remember(CopyRecord{*stamp, found, *current, foundDigest}, recordFile);
    };
    if (!chooseTarget(photo, root, sourceDigest, folderName, recorder, matchImageData, job)) return false;
  }

  const std::string partial = partialPathIn(folder);
  const struct stat before = sourceAttributes(source);
  CopyFiles files(partial);
  files.sourceFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (files.sourceFd < 0) throw Error::posix(errno);
  // The size of the source as opened: a card or reader that ends the file early (or delivers
  // more) while its stamp stays must fail the photo, never copy a part of it.
  struct stat opened {};
  if (::fstat(files.sourceFd, &opened) != 0) throw Error::posix(errno);
  const std::int64_t expectedBytes = opened.st_size;
  files.partialFd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (files.partialFd < 0) throw creationFailure(errno, photo.name, partial);
  files.created = true;
  files.lockFd = holdPartialFile(files.partialFd);

  // One pass over the source: every chunk is hashed and written, and read back from the device
  // on a second thread while the later chunks are read, hashed and written.
  job.activity(kCopyPhase, photo.bytes);
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  Sha256 sha;
  std::int64_t written = 0;
  ChunkVerifier verifier(files.partialFd, partial);
  if (afterPartialWritten_) verifier.hold();
  readAhead(files.sourceFd, 0, kChunkSize);
  while (true) {
    const std::size_t got = readChunk(files.sourceFd, chunk.get());
    if (got == 0) break;
    // The card reads the next chunk while this one is written and hashed.
    readAhead(files.sourceFd, written + static_cast<std::int64_t>(got), kChunkSize);
    verifier.write(chunk.get(), got);
    sha.update(chunk.get(), got);
    written += static_cast<std::int64_t>(got);
    if (written > expectedBytes) break;
    job.setPhase(kCopyPhase, written, photo.bytes);
    if (got < kChunkSize) break;
    // A stop ends the photo here; the partial file goes with it.
    if (job.stopRequested()) throw CopyStopped();
  }
  files.closeSource();
  // Only the modification date is carried over, and before the flush: a date set afterwards is
  // in no flush of the file, and a power cut can take it back, leaving the copy dated at its
  // writing and its record's target stamp false. The mode becomes what `cp` gives; the hidden
  // partial file was private until now.
  const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  if (::futimens(files.partialFd, times) != 0) throw Error::posix(errno);
  if (::fchmod(files.partialFd, sharedFileMode()) != 0) throw Error::posix(errno);
  if (::fsync(files.partialFd) != 0) throw Error::posix(errno);
  files.closePartial();
  if (afterPartialWritten_) afterPartialWritten_(source, partial);

  if (!sameSourceAttributes(before, sourceAttributes(source))) throw Error::tavrin("复制期间源文件发生变化，请重试");
  if (written != expectedBytes) throw Error::tavrin(kInconsistentRead);

  job.activity(kVerifyPhase, written);
  const std::string check =
      verifier.finish([&job, written](std::int64_t verified) { job.setPhase(kVerifyPhase, verified, written); });
  const std::string copyDigest = hexDigest(sha.finish());
  if (check != copyDigest) throw Error::tavrin("文件校验失败：" + photo.name);
  // The copy matches what the reader delivered; a reader that garbled it shows on a second
  // read from the device.
  bool verifySource;
  {
    std::lock_guard<std::mutex> guard(lock_);
    verifySource = verifySource_;
  }
  if (verifySource) {
    dropCachedPages(source);
    if (hashFile(source, std::string(kSourceCheckPhase), job) != copyDigest) throw Error::tavrin(kInconsistentRead);
  }

  // An identical file that appeared meanwhile is only named, not recorded.
  const DuplicateFound appeared = [&](const std::string& found, const std::optional<FileStamp>&,
                                      const std::string& foundDigest) {
    if (placed) *placed = {found, foundDigest, foundDigest != copyDigest};
  };
  const auto finalPath = chooseTarget(photo, root, copyDigest, folderName, appeared, matchImageData, job);
  if (!finalPath) return false;

  moveWithoutReplacing(partial, *finalPath);
  syncFolders(*finalPath, folder);

  if (placed) *placed = {*finalPath, copyDigest};
  if (stamp && FileStamp::of(source) == stamp) {
    if (const auto finalStamp = FileStamp::of(*finalPath))
      remember(CopyRecord{*stamp, *finalPath, *finalStamp, copyDigest}, recordFile);
  }
  return true;
}

bool VerifiedCopy::writeJPEG(std::string_view data, const Photo& photo, const std::string& root, JobContext& job) {
  const std::string digest = sha256Hex(data);
  const auto finalPath = chooseTarget(photo, root, digest, std::string(), nullptr, false, job);
  if (!finalPath) return false;

  const std::string folder = parentPath(*finalPath);
  const std::string partial = partialPathIn(folder);
  CopyFiles files(partial);
  files.partialFd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (files.partialFd < 0) throw Error::posix(errno);
  files.created = true;
  files.lockFd = holdPartialFile(files.partialFd);
  ChunkVerifier verifier(files.partialFd, partial);
  if (afterPartialWritten_) verifier.hold();
  for (std::size_t offset = 0; offset < data.size(); offset += kChunkSize)
    verifier.write(data.data() + offset, std::min(kChunkSize, data.size() - offset));
  if (::fsync(files.partialFd) != 0) throw Error::posix(errno);
  files.closePartial();
  if (afterPartialWritten_) afterPartialWritten_(photo.path, partial);

  if (verifier.finish(nullptr) != digest) throw Error::tavrin("JPG 写入校验失败");
  moveWithoutReplacing(partial, *finalPath);
  syncFolders(*finalPath, root);
  return true;
}

}  // namespace tavrin

#include "engine/import/verified_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "engine/base/atomic_file.h"
#include "engine/base/creation_failure.h"
#include "engine/base/error.h"
#include "engine/base/file_io.h"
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

void VerifiedCopy::beginJob(bool verifySource, bool matchImageData, bool anywhereInRoot) {
  std::lock_guard<std::mutex> guard(lock_);
  verifySource_ = verifySource;
  matchImageData_ = matchImageData;
  anywhereInRoot_ = anywhereInRoot;
  partialsCleared_.clear();
}

bool VerifiedCopy::matchImageData() {
  std::lock_guard<std::mutex> guard(lock_);
  return matchImageData_;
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

// One destination's share of a copy.
struct VerifiedCopy::Leg {
  const CopyDestination* destination = nullptr;
  std::string folder;
  std::string planned;
  std::string recordFile;
  // The photo's latest verified copy anywhere under this root, whatever path the layout of
  // that import gave it (a card folder level more or less).
  std::string rootRecordFile;
  std::optional<FileStamp> stamp;  // the source's, before anything was read
  CopyOutcome outcome;
  std::string partial;
  std::unique_ptr<CopyFiles> files;  // while it writes
  bool matched = false;              // its read-back equalled the source's bytes
  bool writing() const { return files && !outcome.failure; }
};

bool VerifiedCopy::copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName,
                        PlacedCopy* placed, FolderHandles* folders, JobContext& job) {
  std::vector<CopyOutcome> outcomes =
      copyInto(photo, {{root, folderName}}, placed != nullptr, folders, job, nullptr, 0);
  if (outcomes.front().failure) throw *outcomes.front().failure;
  if (placed) *placed = outcomes.front().placed;
  return outcomes.front().wrote;
}

std::vector<CopyOutcome> VerifiedCopy::copy(const Photo& photo, const std::vector<CopyDestination>& destinations,
                                            FolderHandles* folders, JobContext& job, DurableBatch* batch,
                                            std::size_t tag) {
  return copyInto(photo, destinations, true, folders, job, batch, tag);
}

bool VerifiedCopy::settledWithoutWriting(Leg& leg, const Photo& photo, bool placing, FolderHandles* folders,
                                         JobContext& job, std::optional<std::string>& sourceDigest) {
  const std::string& source = photo.path;
  const std::string& root = leg.destination->root;
  const std::optional<std::string>& folderName = leg.destination->folderName;
  PlacedCopy* placed = placing ? &leg.outcome.placed : nullptr;
  leg.folder = destinationFolder(photo, root, folderName);
  const bool visited = this->visited(leg.folder);
  // A folder this job has visited was made then; a quick skip needs it no further, so it is
  // looked at again only before writing.
  if (!visited) {
    createFolders(leg.folder);
    clearOnFirstVisit(leg.folder);
  }
  leg.planned = joinPath(leg.folder, photo.name);
  const std::optional<FileStamp>& stamp = leg.stamp;
  const std::string standardSource = standardizedPath(source);
  leg.recordFile = cacheURL(cacheStore_, "copy", {standardSource, standardizedPath(leg.planned)});

  // Quick skip: the recorded copy still holds, so neither file is read.
  if (stamp) {
    const auto record = readRecord<CopyRecord>(leg.recordFile, folders);
    if (record && record->source == *stamp && FileStamp::of(record->destination, folders) == record->target) {
      job.activity(kQuickSkipPhase, 0);
      if (!placed) return true;
      if (record->sha256) {
        *placed = {record->destination, *record->sha256};
        return true;
      }
      // Recorded before digests were kept: the copy is hashed once, and must stand still meanwhile.
      const std::string digest = hashFile(record->destination, std::string(kRecordDigestPhase), job);
      if (FileStamp::of(record->destination) == record->target) {
        remember(CopyRecord{record->source, record->destination, record->target, digest}, leg.recordFile);
        *placed = {record->destination, digest};
      }
      return true;
    }
  }

  // Named only past the quick skip: most photos of a re-import never need it.
  leg.rootRecordFile = cacheURL(cacheStore_, "copy-in-root", {standardSource, standardizedPath(root)});

  // Under another path of this root: recognised as quickly, and so recorded for this path.
  bool anywhereInRoot;
  {
    std::lock_guard<std::mutex> guard(lock_);
    anywhereInRoot = anywhereInRoot_;
  }
  if (stamp && anywhereInRoot) {
    const auto record = readRecord<CopyRecord>(leg.rootRecordFile, folders);
    if (record && record->sha256 && record->source == *stamp && isInside(record->destination, standardizedPath(root)) &&
        FileStamp::of(record->destination, folders) == record->target) {
      job.activity(kQuickSkipPhase, 0);
      remember(*record, leg.recordFile);
      if (placed) *placed = {record->destination, *record->sha256};
      return true;
    }
  }

  if (visited) createFolders(leg.folder);
  if (const auto legacyResult = checkLegacyLocation(job, photo, root, stamp, leg.recordFile, placed))
    return !*legacyResult;

  // The planned name is taken: find out whether it (or a same-name copy) already holds the
  // photo before writing anything, and record it so the next import skips quickly.
  struct stat plannedStatus {};
  if (::stat(leg.planned.c_str(), &plannedStatus) == 0) {
    if (!sourceDigest) sourceDigest = hashFile(source, std::string(kEarlyCheckPhase), job);
    const DuplicateFound recorder = [&](const std::string& found, const std::optional<FileStamp>& foundStamp,
                                        const std::string& foundDigest) {
      // Only bytes equal to the card's are ever certified: an image-data match is named,
      // never recorded.
      const bool imageOnly = foundDigest != *sourceDigest;
      if (placed) *placed = {found, foundDigest, imageOnly};
      if (imageOnly || !stamp || FileStamp::of(source) != stamp) return;
      const auto current = FileStamp::of(found);
      if (!current || (foundStamp && *foundStamp != *current)) return;
      remember(CopyRecord{*stamp, found, *current, foundDigest}, leg.recordFile);
      remember(CopyRecord{*stamp, found, *current, foundDigest}, leg.rootRecordFile);
    };
    if (!chooseTarget(photo, root, *sourceDigest, folderName, recorder, matchImageData(), job)) return true;
  }
  return false;
}

std::vector<CopyOutcome> VerifiedCopy::copyInto(const Photo& photo, const std::vector<CopyDestination>& destinations,
                                                bool placing, FolderHandles* folders, JobContext& job,
                                                DurableBatch* batch, std::size_t tag) {
  const std::string& source = photo.path;
  const auto stamp = FileStamp::of(source, folders);
  std::vector<Leg> legs(destinations.size());
  std::optional<std::string> sourceDigest;
  // Each destination's own failure stays its own.
  const auto attempt = [](Leg& leg, const std::function<void()>& step) {
    try {
      step();
    } catch (const Error& error) {
      leg.outcome = CopyOutcome{false, {}, error};
      leg.files.reset();
    }
  };
  std::vector<Leg*> writing;
  for (std::size_t index = 0; index < legs.size(); ++index) {
    Leg& leg = legs[index];
    leg.destination = &destinations[index];
    leg.stamp = stamp;
    bool settled = true;
    attempt(leg, [&] { settled = settledWithoutWriting(leg, photo, placing, folders, job, sourceDigest); });
    if (!settled && !leg.outcome.failure) writing.push_back(&leg);
  }
  std::vector<CopyOutcome> outcomes;
  const auto finished = [&] {
    for (Leg& leg : legs) outcomes.push_back(std::move(leg.outcome));
    return outcomes;
  };
  if (writing.empty()) return finished();
  // What fails before or while the source is read fails every destination still writing.
  const auto failWriting = [&](const Error& error) {
    for (Leg* leg : writing)
      if (!leg->outcome.failure) {
        leg->outcome = CopyOutcome{false, {}, error};
        leg->files.reset();
      }
  };

  struct stat before {};
  std::int64_t expectedBytes = 0;
  CopyFiles sourceFile{std::string()};
  try {
    before = sourceAttributes(source);
    sourceFile.sourceFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (sourceFile.sourceFd < 0) throw Error::posix(errno);
    // The size of the source as opened: a card or reader that ends the file early (or delivers
    // more) while its stamp stays must fail the photo, never copy a part of it.
    struct stat opened {};
    if (::fstat(sourceFile.sourceFd, &opened) != 0) throw Error::posix(errno);
    expectedBytes = opened.st_size;
  } catch (const Error& error) {
    failWriting(error);
    return finished();
  }

  std::vector<StreamTarget> targets;
  std::vector<Leg*> streaming;
  for (Leg* leg : writing) {
    attempt(*leg, [&] {
      leg->partial = partialPathIn(leg->folder);
      leg->files = std::make_unique<CopyFiles>(leg->partial);
      CopyFiles& files = *leg->files;
      files.partialFd = ::open(leg->partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (files.partialFd < 0) throw creationFailure(errno, photo.name, leg->partial);
      files.created = true;
      files.lockFd = holdPartialFile(files.partialFd);
    });
    if (leg->writing()) {
      targets.push_back({leg->files->partialFd, leg->partial});
      streaming.push_back(leg);
    }
  }
  if (streaming.empty()) return finished();

  bool verifySource;
  {
    std::lock_guard<std::mutex> guard(lock_);
    verifySource = verifySource_;
  }
  // With a batch the copies' last read-backs run on while the job reads its next photo: the
  // batch waits for them before it flushes anything.
  const bool readBackLingers = batch && !afterPartialWritten_ && !verifySource;

  // One pass over the source: every chunk is hashed once and written into every partial file,
  // each of which reads it back from its device and compares it with the bytes still in memory.
  job.activity(kCopyPhase, photo.bytes);
  StreamedSource streamed;
  std::shared_ptr<CopyStream> stream;
  try {
    stream = std::make_shared<CopyStream>(ChunkBuffers::shared(), sourceFile.sourceFd, expectedBytes, targets,
                                          &streamBudget_);
    StreamCallbacks callbacks;
    callbacks.copied = [&](std::int64_t bytes) { job.setPhase(kCopyPhase, bytes, photo.bytes); };
    bool verifying = false;
    callbacks.verified = [&](std::int64_t bytes) {
      if (!verifying) job.activity(kVerifyPhase, expectedBytes);
      verifying = true;
      job.setPhase(kVerifyPhase, bytes, expectedBytes);
    };
    // A stop ends the photo between two chunks; the partial files go with it.
    callbacks.stopRequested = [&] { return job.stopRequested(); };
    // The copies made durable meanwhile are counted even while a card keeps this one waiting.
    if (batch) callbacks.waiting = [batch] { batch->sourceIsSlow(); };
    if (afterPartialWritten_)
      callbacks.beforeReadBack = [&] {
        for (Leg* leg : streaming) afterPartialWritten_(source, leg->partial);
      };
    streamed = readBackLingers ? stream->readThrough(callbacks) : stream->run(callbacks);
  } catch (const CopyStream::Stopped&) {
    throw CopyStopped();
  } catch (const Error& error) {
    failWriting(error);
    return finished();
  }
  sourceFile.closeSource();
  std::optional<Error> changedWhileRead;
  try {
    if (!sameSourceAttributes(before, sourceAttributes(source))) throw Error::tavrin("复制期间源文件发生变化，请重试");
  } catch (const Error& error) {
    changedWhileRead = error;
  }

  // Verified: each copy waits to be made durable, with others when the caller keeps a batch.
  std::vector<PendingCopy> own;
  // `lingering`: the leg's place in the stream, whose read-back the batch still waits for.
  const auto handOver = [&](Leg& leg, std::size_t destination, std::optional<std::size_t> lingering) {
    CopyFiles& files = *leg.files;
    PendingCopy pending{tag,
                        destination,
                        photo,
                        *leg.destination,
                        leg.folder,
                        leg.partial,
                        std::exchange(files.partialFd, -1),
                        std::exchange(files.lockFd, -1),
                        leg.recordFile,
                        leg.rootRecordFile,
                        matchImageData(),
                        leg.stamp,
                        streamed.sha256,
                        streamed.bytes,
                        nullptr,
                        0,
                        {}};
    if (lingering) {
      pending.stream = stream;
      pending.streamTarget = *lingering;
      pending.sourceModified = before.st_mtim;
    }
    files.created = false;  // the batch's now
    leg.outcome.pending = true;
    if (batch)
      batch->add(std::move(pending), job);
    else
      own.push_back(std::move(pending));
  };
  if (readBackLingers && !changedWhileRead && streamed.bytes == expectedBytes) {
    for (std::size_t target = 0; target < streaming.size(); ++target)
      handOver(*streaming[target], static_cast<std::size_t>(streaming[target] - legs.data()), target);
    for (Leg& leg : legs) leg.files.reset();
    return finished();
  }

  stream->finishVerification();
  for (std::size_t index = 0; index < streaming.size(); ++index) {
    Leg& leg = *streaming[index];
    const StreamTargetResult& result = stream->result(index);
    if (result.failure) {
      leg.outcome = CopyOutcome{false, {}, *result.failure};
      leg.files.reset();
    }
    // A difference is told below, once the source is known to have held still.
    leg.matched = result.matched;
  }
  try {
    if (changedWhileRead) throw *changedWhileRead;
    // A stream that every copy failed stopped reading early; its count says nothing then.
    const bool anyMatched = std::any_of(streaming.begin(), streaming.end(), [](Leg* leg) { return leg->matched; });
    if (anyMatched && streamed.bytes != expectedBytes) throw Error::tavrin(kInconsistentRead);
  } catch (const Error& error) {
    failWriting(error);
    return finished();
  }
  for (Leg* leg : streaming)
    if (leg->writing() && !leg->matched) attempt(*leg, [&] { throw Error::tavrin("文件校验失败：" + photo.name); });
  // The copies match what the reader delivered; a reader that garbled it shows on a second
  // read from the device.
  if (verifySource && std::any_of(streaming.begin(), streaming.end(), [](Leg* leg) { return leg->writing(); })) {
    try {
      dropCachedPages(source);
      if (hashFile(source, std::string(kSourceCheckPhase), job) != streamed.sha256)
        throw Error::tavrin(kInconsistentRead);
    } catch (const Error& error) {
      failWriting(error);
      return finished();
    }
  }
  for (std::size_t index = 0; index < legs.size(); ++index) {
    Leg& leg = legs[index];
    if (!leg.writing()) continue;
    attempt(leg, [&] {
      dateAndShare(leg.files->partialFd, before.st_mtim);
      handOver(leg, index, std::nullopt);
    });
  }
  for (Leg& leg : legs) leg.files.reset();
  finished();
  for (SettledCopy& settled : settleCopies(std::move(own), job))
    outcomes[settled.destination] = std::move(settled.outcome);
  return outcomes;
}

bool VerifiedCopy::writeJPEG(std::string_view data, const Photo& photo, const std::string& root, JobContext& job) {
  const std::string digest = sha256Hex(data);
  const auto finalPath = chooseTarget(photo, root, digest, std::string(), nullptr, false, job);
  if (!finalPath) return false;

  const std::string folder = parentPath(*finalPath);
  const std::string partial = partialPathIn(folder);
  CopyFiles files(partial);
  files.partialFd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (files.partialFd < 0) throw Error::posix(errno);
  files.created = true;
  files.lockFd = holdPartialFile(files.partialFd);
  CopyStream stream(ChunkBuffers::shared(), data, {{files.partialFd, partial}}, &streamBudget_);
  StreamCallbacks callbacks;
  if (afterPartialWritten_) callbacks.beforeReadBack = [&] { afterPartialWritten_(photo.path, partial); };
  stream.run(callbacks);
  if (stream.result(0).failure) throw *stream.result(0).failure;
  if (::fsync(files.partialFd) != 0) throw Error::posix(errno);
  files.closePartial();
  if (!stream.result(0).matched) throw Error::tavrin("JPG 写入校验失败");
  moveWithoutReplacing(partial, *finalPath);
  syncFolders(*finalPath, root);
  return true;
}

}  // namespace tavrin

/*
 * Checks the files under a folder against the digests in the checksum manifests found there. One
 * walk gathers manifests and photos, the manifests are merged into one table keyed by full path,
 * and photos absent from that table are reported as unlisted. Several lanes then hash the listed
 * files, sharing one claim counter and writing every outcome through job.update. The start
 * function must have placed an empty FolderVerification in the progress before the job body runs,
 * because the body dereferences it.
 */
#include "engine/verify/folder_verification.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_map>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/file_prefetcher.h"
#include "engine/base/finder_order.h"
#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/base/sha256.h"
#include "engine/base/uuid.h"
#include "engine/import/import_manifest.h"

namespace tavrin {
namespace {

// Each list of the result keeps this many paths; its count covers them all.
constexpr std::size_t kListedPaths = 1000;

constexpr const char* kReadManifestsPhase = "读取校验清单";
constexpr const char* kVerifyPhase = "复核照片";
constexpr const char* kStoppedText = "已停止复核，可重新执行";

std::string errorLine(const Error& error) { return error.message() + error.codeSuffix(); }

// One file the manifests list, with every digest they give it (two manifests may list it).
struct ListedFile {
  std::string path;
  std::vector<std::string> digests;
};

// Past the limit only the count grows: 1500 paths leave 1000 in the list and a count of 1500.
void addListed(std::vector<std::string>& paths, std::int64_t& count, const std::string& path) {
  if (paths.size() < kListedPaths) paths.push_back(path);
  ++count;
}

// The same for files the lanes finish out of order: the list keeps the manifests' order, by
// each file's index in `listed`, whichever lane sorted it first.
void addListedInOrder(std::vector<std::string>& paths, std::vector<std::size_t>& indices, std::int64_t& count,
                      std::size_t index, const std::string& path) {
  ++count;
  // `indices` stays sorted and parallel to `paths`, so a binary search gives the slot for both:
  // with indices 2, 7, 9, index 5 goes in at position 1. Once the list is full, the highest index
  // is dropped, so it ends with the lowest 1000 however the lanes interleave.
  const auto at = std::upper_bound(indices.begin(), indices.end(), index);
  const auto position = at - indices.begin();
  if (static_cast<std::size_t>(position) >= kListedPaths) return;
  indices.insert(at, index);
  paths.insert(paths.begin() + position, path);
  if (paths.size() > kListedPaths) {
    indices.pop_back();
    paths.pop_back();
  }
}

}  // namespace

void startFolderVerificationProgress(LockedProgress& locked, const std::string& root) {
  locked.progress.destinations = std::vector<std::string>{root};
  locked.progress.destination = root;
  locked.progress.verification = FolderVerification{};
  locked.setPhase(kReadManifestsPhase, 0, 0);
}

namespace {

// Returns normally when a stop is requested, keeping the results reached so far. Trouble with one
// folder, manifest or file becomes an error line and the work goes on; a root that cannot be
// opened throws.
void verifyListedFiles(const std::string& root, JobContext& job) {
  const auto stopRequested = [&job] { return job.stopRequested(); };
  const auto addError = [&job](const std::string& line) { job.addError(line); };

  // The manifests and the photos, in one walk.
  std::vector<std::string> manifests;
  std::vector<std::string> photos;
  const bool opened = walkFolder(
      root,
      [&](const WalkEntry& entry) {
        if (entry.directory) return !stopRequested();
        // An entry whose type could not be read is no file to verify.
        if (entry.type != EntryType::regular) return true;
        if (entry.name == kManifestName) {
          manifests.push_back(entry.path);
        } else if (photoKind(entry.name)) {
          photos.push_back(entry.path);
        }
        return true;
      },
      [&](const std::string& path, const Error& error) {
        addError("无法读取文件夹：" + path + "：" + errorLine(error));
        return true;
      });
  if (!opened) throw Error::tavrin("无法读取文件夹：" + root);

  std::vector<ListedFile> listed;
  std::unordered_map<std::string, std::size_t> listedIndex;
  std::int64_t manifestCount = 0;
  for (const std::string& manifestPath : manifests) {
    if (stopRequested()) return;
    Manifest manifest;
    try {
      manifest = parseManifest(readWholeFile(manifestPath));
    } catch (const Error& error) {
      // A manifest that cannot be read is left out of the manifest count, and photos named by it
      // alone will appear as unlisted.
      addError("无法读取校验清单：" + manifestPath + "：" + errorLine(error));
      continue;
    }
    ++manifestCount;
    const std::string folder = parentPath(manifestPath);
    std::size_t unusable = 0;
    for (ManifestEntry& entry : manifest.entries) {
      if (!isListablePath(entry.path)) {
        ++unusable;
        continue;
      }
      std::string path = joinPath(folder, entry.path);
      // The size before the push is the index the new file will get; a path already present keeps
      // its first index and gains another digest. A manifest in a listing b/x.jpg and one in a/b
      // listing x.jpg both reach a/b/x.jpg, giving one file with two digests. The map copies the
      // key, so the path can still be moved into `listed`.
      const auto [found, added] = listedIndex.try_emplace(path, listed.size());
      if (added) listed.push_back({std::move(path), {}});
      listed[found->second].digests.push_back(std::move(entry.sha256));
    }
    for (const std::string& line : manifest.otherLines)
      if (!line.starts_with("#")) ++unusable;
    if (unusable > 0) addError("校验清单中有 " + std::to_string(unusable) + " 行无法识别：" + manifestPath);
  }

  std::vector<std::string> unlisted;
  for (std::string& photo : photos)
    if (!listedIndex.contains(photo)) unlisted.push_back(std::move(photo));
  sortPathsInFinderOrder(unlisted, [](const std::string& path) -> const std::string& { return path; });
  job.update([&](LockedProgress& locked) {
    FolderVerification& result = *locked.progress.verification;
    result.manifests = manifestCount;
    for (const std::string& path : unlisted) addListed(result.unlistedFiles, result.unlisted, path);
    locked.progress.total = static_cast<std::int64_t>(listed.size());
  });
  // Swapping with an empty vector releases the storage before the long hashing phase; clear()
  // would keep the capacity.
  std::vector<std::string>().swap(photos);
  std::vector<std::string>().swap(unlisted);

  // Same order as `listed`, so the file index in a piece serves both. The lanes' readers refer to
  // `paths` and `claims`, which must stay unchanged in place until every lane has ended.
  std::vector<std::string> paths;
  paths.reserve(listed.size());
  for (const ListedFile& file : listed) paths.push_back(file.path);
  std::atomic<std::size_t> claims{0};
  // The lane whose file the progress shows: the one that opened a file last.
  int shownLane = 0;
  // Read and written only inside job.update, like shownLane, since all lanes share them.
  std::vector<std::size_t> changedOrder;
  std::vector<std::size_t> missingOrder;
  const auto verifyLane = [&](int lane) {
    FilePrefetcher reader(paths, claims);
    std::optional<Sha256> sha;
    std::int64_t count = 0;
    while (std::optional<FilePrefetcher::Piece> piece = reader.next()) {
      using Kind = FilePrefetcher::Piece::Kind;
      const ListedFile& file = listed[piece->file];
      if (piece->kind == Kind::data) {
        // Hashing is the long part; the lock is held only for the progress.
        sha->update(piece->data, piece->length);
        count += static_cast<std::int64_t>(piece->length);
        job.update([&](LockedProgress& locked) {
          // Bytes of the other lanes are not shown: they would be measured against the size of a
          // different file and make the phase jump back and forth.
          if (shownLane == lane) locked.setPhase(kVerifyPhase, count, locked.progress.phaseTotal);
        });
        continue;
      }
      bool stop = false;
      job.update([&](LockedProgress& locked) {
        Progress& progress = locked.progress;
        // A stop takes effect between files: a file being read is still sorted.
        if (piece->kind != Kind::end) {
          if (locked.stopRequested()) {
            // The return leaves only the update callback; the flag carries the stop out to end the
            // lane.
            stop = true;
            return;
          }
          progress.current = lastComponent(file.path);
          shownLane = lane;
        }
        FolderVerification& result = *progress.verification;
        switch (piece->kind) {
          case Kind::opened:
            sha.emplace();
            count = 0;
            locked.setPhase(kVerifyPhase, 0, piece->size);
            return;
          case Kind::data:
            return;
          case Kind::end: {
            const std::string digest = hexDigest(sha->finish());
            bool same = true;
            // Every digest given must match, so a file that two manifests list with different
            // digests counts as changed even if it matches one of them.
            for (const std::string& expected : file.digests) same = same && expected == digest;
            if (same) {
              ++result.intact;
            } else {
              addListedInOrder(result.changedFiles, changedOrder, result.changed, piece->file, file.path);
            }
            break;
          }
          case Kind::missing:
            addListedInOrder(result.missingFiles, missingOrder, result.missing, piece->file, file.path);
            break;
          case Kind::failed:
            // A file that failed to read is neither intact, changed nor missing, but it still
            // counts as done.
            progress.errors.push_back(lastComponent(file.path) + "：" + errorLine(*piece->error) + "：" + file.path);
            break;
        }
        progress.done += 1;
      });
      if (stop) return;
    }
  };
  // Each lane reads ahead of its own hashing.
  constexpr int lanes = kVerificationLanes;
  // An exception leaving a std::thread would terminate the process, so each lane stores its own in
  // a separate slot, which needs no lock. After the joins, the failure of the lowest-numbered lane
  // is rethrown.
  std::vector<std::exception_ptr> failures(lanes);
  const auto runLane = [&](int lane) {
    try {
      verifyLane(lane);
    } catch (...) {
      failures[lane] = std::current_exception();
    }
  };
  std::vector<std::thread> others;
  for (int lane = 1; lane < lanes; ++lane) others.emplace_back(runLane, lane);
  // The calling thread works as lane 0, so only lanes - 1 threads are started.
  runLane(0);
  for (std::thread& other : others) other.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

JobBody folderVerificationJob(std::string root) {
  JobBody body;
  // The callback owns its copy of the root, as it runs after this function has returned.
  body.run = [root = std::move(root)](JobContext& job) { verifyListedFiles(root, job); };
  body.stoppedText = kStoppedText;
  return body;
}

}  // namespace tavrin

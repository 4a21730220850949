// Engine::startVerification: the "verify-folder" job. It reads every checksum manifest under a
// folder, hashes each listed file from the device and sorts it into intact, changed or
// missing, and lists the photos no manifest names. It opens nothing for writing and asks
// the kernel not to update access times, so the folder is left exactly as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/finder_order.h"
#include "engine/base/folder_walk.h"
#include "engine/base/io_hints.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/base/sha256.h"
#include "engine/base/uuid.h"
#include "engine/engine.h"
#include "engine/import_manifest.h"

namespace tavrin {
namespace {

constexpr std::size_t kChunkSize = 4 * 1024 * 1024;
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

void addListed(std::vector<std::string>& paths, std::int64_t& count, const std::string& path) {
  if (paths.size() < kListedPaths) paths.push_back(path);
  ++count;
}

}  // namespace

void Engine::startVerification(const std::string& folder) {
  const std::string root = resolvedPath(folder);
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw Error::tavrin("文件夹不存在或硬盘已断开，请重新选择");
  {
    std::lock_guard<std::mutex> guard(lock);
    if (progress.running) throw Error::tavrin("已有复制任务，请等待完成");
    progress = Progress{};
    progress.destinations = std::vector<std::string>{root};
    progress.id = randomUUID();
    progress.running = true;
    progress.destination = root;
    progress.verification = FolderVerification{};
    setPhaseLocked(kReadManifestsPhase, 0, 0);
    stopped = false;
  }
  if (jobThread_.joinable()) jobThread_.join();
  std::shared_ptr<Engine> keepAlive = weak_from_this().lock();
  jobThread_ = std::thread([this, keepAlive, root] { runVerification(root); });
}

void Engine::runVerification(const std::string& root) {
  try {
    verifyListedFiles(root);
  } catch (const std::exception& error) {
    // Nothing is expected here (every file's failure is its own line); if it happens, the
    // job still ends and says so.
    std::lock_guard<std::mutex> guard(lock);
    progress.errors.push_back(errorLine(Error::tavrin(error.what())));
  }
  Progress final;
  std::function<void(const Progress&)> callback;
  {
    std::lock_guard<std::mutex> guard(lock);
    progress.running = false;
    progress.cancelled = stopped;
    progress.current = stopped ? kStoppedText : "完成";
    final = progress;
    callback = onCompletion;
  }
  if (callback) callback(final);
}

void Engine::verifyListedFiles(const std::string& root) {
  const auto stopRequested = [this] {
    std::lock_guard<std::mutex> guard(lock);
    return stopped;
  };
  const auto addError = [this](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    progress.errors.push_back(line);
  };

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
  {
    std::lock_guard<std::mutex> guard(lock);
    FolderVerification& result = *progress.verification;
    result.manifests = manifestCount;
    for (const std::string& path : unlisted) addListed(result.unlistedFiles, result.unlisted, path);
    progress.total = static_cast<std::int64_t>(listed.size());
  }
  std::vector<std::string>().swap(photos);
  std::vector<std::string>().swap(unlisted);

  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  for (const ListedFile& file : listed) {
    const std::string name = lastComponent(file.path);
    {
      std::lock_guard<std::mutex> guard(lock);
      if (stopped) return;
      progress.current = name;
      setPhaseLocked(kVerifyPhase, 0, 0);
    }
    std::optional<std::string> digest;
    bool missing = false;
    try {
      digest = hashFromDevice(file.path, chunk.get());
      missing = !digest;
    } catch (const Error& error) {
      addError(name + "：" + errorLine(error) + "：" + file.path);
    }
    std::lock_guard<std::mutex> guard(lock);
    FolderVerification& result = *progress.verification;
    if (missing) {
      addListed(result.missingFiles, result.missing, file.path);
    } else if (digest) {
      bool same = true;
      for (const std::string& expected : file.digests) same = same && expected == *digest;
      if (same) {
        ++result.intact;
      } else {
        addListed(result.changedFiles, result.changed, file.path);
      }
    }
    progress.done += 1;
  }
}

std::optional<std::string> Engine::hashFromDevice(const std::string& path, char* chunk) {
  // Read only, no access time written where the kernel allows it, never through a symbolic
  // link and never waiting on a FIFO.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int opened = ::open(path.c_str(), kFlags | O_NOATIME);
  // O_NOATIME is for the file's owner only.
  if (opened < 0 && errno == EPERM) opened = ::open(path.c_str(), kFlags);
  if (opened < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    throw Error::posix(errno);
  }
  const FileDescriptor file(opened);
  const int fd = file.get();
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw Error::posix(errno);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  const auto total = static_cast<std::int64_t>(status.st_size);
  // What the page cache holds of the file may not be what the device holds: drop it first.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  {
    std::lock_guard<std::mutex> guard(lock);
    setPhaseLocked(kVerifyPhase, 0, total);
  }
  Sha256 sha;
  std::int64_t count = 0;
  readAhead(fd, 0, kChunkSize);
  while (true) {
    std::size_t filled = 0;
    while (filled < kChunkSize) {
      const ssize_t got = ::read(fd, chunk + filled, kChunkSize - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw Error::posix(errno);
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) break;
    // The device reads the next chunk while this one is hashed.
    readAhead(fd, count + static_cast<off_t>(filled), kChunkSize);
    sha.update(chunk, filled);
    // A whole disk read once leaves the cache as it found it.
    ::posix_fadvise(fd, count, static_cast<off_t>(filled), POSIX_FADV_DONTNEED);
    count += static_cast<std::int64_t>(filled);
    {
      std::lock_guard<std::mutex> guard(lock);
      setPhaseLocked(kVerifyPhase, count, total);
    }
    if (filled < kChunkSize) break;
  }
  return hexDigest(sha.finish());
}

}  // namespace tavrin

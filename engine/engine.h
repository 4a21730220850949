// The catalog engine: one data folder (`store`), one verification cache (`cacheStore`), the
// scan state and the job state. Each feature adds its operations in its own source file.
// Thread contract: every public operation may be called from any thread; `lock` guards the
// progress fields and is held only for field reads and writes, never across file work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/folder_handles.h"
#include "engine/import_plan.h"
#include "engine/records/file_stamp.h"
#include "engine/records/recent_scan_records.h"
#include "engine/records/records.h"

namespace tavrin {

// Thrown by `Engine::copy` when its engine's job was asked to stop between two chunks of a
// photo: the partial file is gone and the job ends without counting the photo. Never reaches
// a user: only the job loop sees it.
struct CopyStopped {};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // Absent folders take the defaults: `store` is $XDG_DATA_HOME/Tavrin, `cacheStore` is
  // store/verified-cache-v1. Creates `store` (failure ignored); the cache folder is made by
  // its first record.
  explicit Engine(std::optional<std::string> store = std::nullopt,
                  std::optional<std::string> cacheStore = std::nullopt);
  // Waits for a job still running on this engine, unless called from the job itself.
  virtual ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& store() const { return store_; }
  const std::string& cacheStore() const { return cacheStore_; }

  // --- Streaming digest (digest.cc) ---

  // The SHA-256 digest text of the file, read once in 4 MiB chunks. With a phase, progress is
  // reported under it after every chunk; without one, no lock is taken and no progress moves.
  // Throws the file system's error when the file cannot be opened or read.
  std::string hash(const std::string& path, const std::optional<std::string>& phase);
  // Starts a progress step: phase text, 0 bytes of `total`, now.
  void activity(const std::string& phase, std::int64_t total);

  // --- Destination naming (destination_naming.cc) and verified copy (verified_copy.cc) ---

  // Told where a file identical to the photo was found, with its stamp taken before hashing and
  // the SHA-256 of its bytes (which differs from the photo's when only its image data matched).
  using DuplicateFound =
      std::function<void(const std::string& path, const std::optional<FileStamp>& stamp, const std::string& sha256)>;

  // Where the photo with content `digest` must be written under `root`: its own name in its
  // destination folder when free, else a free name in that folder's "同名文件" sub-folder.
  // Absent when a file with the same content is already at one of the places the photo could
  // have been stored (then `duplicate`, when given, is told which). With
  // `allowJPEGMetadataMatch`, a JPG also matches a file whose image data alone is the same.
  // Creates the folders it needs; throws Error (file system errors; "校验期间…" when a
  // compared file changes while it is read).
  std::optional<std::string> target(const Photo& photo, const std::string& root, const std::string& digest,
                                    const std::optional<std::string>& folderName, const DuplicateFound& duplicate,
                                    bool allowJPEGMetadataMatch);

  // Copies the photo into its destination folder under `root` through a hidden partial file
  // that is flushed to the device, verified by SHA-256 from disk and only then moved to the
  // name `target` chose; records the copy so that the next import of the unchanged file reads
  // no data. True when a file was written, false when an identical copy already exists.
  // Throws Error; the source is never changed and no partial file is left behind. A stop of
  // this engine's job ends a copy between two 4 MiB chunks with CopyStopped.
  // With `placed`, also says where the photo's copy is and the SHA-256 of its bytes, for the
  // checksum manifest: a copy recorded before digests were kept is then hashed once from the
  // destination and its record completed. `placed` stays empty when no copy can be named (a
  // copy that changed while it was hashed).
  struct PlacedCopy {
    std::string path;
    std::string sha256;
  };
  // A job passes the handles it keeps of the folders it reads, for its quick skips.
  bool copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName,
            PlacedCopy* placed = nullptr, FolderHandles* folders = nullptr);

  // Writes JPG bytes made for `photo` directly into `root`, verified the same way. True when a
  // file was written, false when an identical file is already there. Throws Error.
  bool writeJPEG(std::string_view data, const Photo& photo, const std::string& root);

  // Test seam for faults a real disk shows only by accident (a byte changed between writing
  // and verifying, a source changed during the copy): called by `copy` and `writeJPEG` after the
  // partial file is written and closed, with the source and partial paths. Empty outside tests.
  std::function<void(const std::string& source, const std::string& partial)> afterPartialWritten;

  // A consistent copy of the job progress.
  Progress progressSnapshot() const { return status(); }

  // --- Import jobs (import_job.cc) ---

  // Validates and plans on the caller's thread (throws the first failure: an engine failure
  // or the file system's error), sets the job's initial progress and starts the job on a
  // thread of its own. Throws "已有复制任务，请等待完成" while a job of this engine runs.
  // When the engine is owned by a shared_ptr, the running job keeps it alive. `checked`: see
  // planImport.
  void start(const ImportRequest& request, const CheckedPhotos* checked = nullptr);
  // A copy of the current progress.
  Progress status() const;
  // The job stops before its next photo. A job whose progress then stands still for a few
  // seconds (stuck in a read or write a device never answers) is ended without it: `status`
  // says stopped at once, and its thread leaves its photo unfinished when the call returns.
  void stop();
  // Called once at the very end of every job, on the job's thread.
  void setOnCompletion(std::function<void(const Progress&)> callback);

  // --- Folder verification (folder_verification.cc) ---

  // Starts a job on a thread of its own that reads every checksum manifest under `folder`,
  // hashes each listed file from the device and counts it intact, changed or missing, and
  // counts the photos no manifest lists; it writes nothing in the folder. Its progress and
  // `verification` result are read with `status`; `stop` ends it once the files being read are
  // sorted (up to kVerificationLanes are read side by side). Throws
  // "文件夹不存在或硬盘已断开，请重新选择" when `folder` is no folder, and "已有复制任务，请等待完成"
  // while a job of this engine runs.
  void startVerification(const std::string& folder);
  // Files a verification reads and hashes at once: enough reads in flight to keep the device
  // busy past its cache, and hashing on every processor.
  static constexpr int kVerificationLanes = 4;

  // --- Export of one photo (export_photo.cc); `export` is a C++ keyword ---

  // Writes the photo into `root` as the options say: without options, the verified copy into
  // its usual sub-folder; with a format other than "jpeg", the verified copy directly into
  // `root`; with "jpeg", a new JPEG named after the photo with ".jpg", fitted to the size mode
  // and the byte limit and carrying the source's metadata (or, for a JPEG at its own size and
  // quality 1.0 within the limit, the file itself). True when a file was written, false when an
  // identical file was already there. Throws the failure's message; nothing is left in `root`
  // by a failed photo.
  bool exportPhoto(const Photo& photo, const std::string& root, const std::optional<ExportOptions>& options);

  // Test seams for export faults that no real image causes on demand. `exportFault` is asked at
  // the steps "createEncoder", "finishEncoder", "redrawPreview" and "previewPixels"; true fails
  // that step as a real fault would. `afterJPEGEncoded` sees every JPEG an export encodes, with
  // its encoder quality, before it is measured, and may change it. Empty outside tests.
  std::function<bool(std::string_view step)> exportFault;
  std::function<void(std::string& jpeg, int quality)> afterJPEGEncoded;

  // --- Number-list history (number_lists.cc) and archive index (archives.cc) ---
  // "number-history.json" and "archives.json" in `store`, read afresh by every call and
  // replaced atomically; each call holds `archiveLock` for its whole read, change and write.
  // A missing file reads as empty. A file that cannot be read or decoded fails every call with
  // that error and is never touched; a failed write leaves the previous file in place.
  // Texts compare under canonical equivalence; names are kept exactly as given.

  // The saved lists, newest first.
  std::vector<NumberList> numberHistory();
  // Saves the list at the top (keeping the id of an equal list already saved, dropping its
  // copies), at most 100 kept, and returns the new history. Refuses with
  // "名单需包含1～2000个有效编号" unless there are 1 to 2000 names, each well-formed UTF-8 of
  // 1 to 256 user-perceived characters; nothing is read or written then.
  std::vector<NumberList> saveNumberList(const std::vector<std::string>& names);
  // Drops every list with this id; writes the file also when nothing matched.
  void removeNumberList(const std::string& id);

  // The known photo library folders, most recently recorded first.
  std::vector<Archive> archives();
  // Records the folder at the top with its photo count and the current time, replacing any
  // entry of the same path text. Refuses an empty path with "请选择照片库".
  void saveArchive(const std::string& path, std::int64_t count);
  // Drops the entries of this path; writes the file also when nothing matched.
  void removeArchive(const std::string& path);

  // --- Folder scan (scan.cc) ---

  // Polled before every entry and photo; true stops the scan.
  using ScanCancelled = std::function<bool()>;
  // Receives the number of photos found (in the walk) or read (in the metadata phase) and the
  // current photo's name.
  using ScanUpdate = std::function<void(std::int64_t count, const std::string& name)>;

  // The scan behind the commands: one scan or comparison at a time, `scanning` kept current,
  // `cancelScan` honoured. Throws Error "已有扫描任务，请先取消或等待完成" when one is already
  // running (that one is not disturbed), and whatever `scan` throws.
  std::vector<Photo> scanForUI(const std::vector<std::string>& roots, bool metadata, bool tags);

  // The RAW and JPG photos in the roots (folders walked, or single files), each listed once,
  // sorted by path in Finder-style order. With `metadata`, each photo's date and camera (and
  // with `tags` its rating, label and tag status) are read on two worker threads. Throws Error:
  // the file system's error for a root or a photo that cannot be examined, or for the first
  // folder inside a tree that cannot be read; "无法读取文件夹：" + root for a folder root that
  // cannot be opened; "扫描已取消，保留原来的选择" when cancelled. Touches no engine state but
  // the scan cache records it keeps in memory for the next scan.
  std::vector<Photo> scan(const std::vector<std::string>& roots, bool metadata, bool tags,
                          const ScanCancelled& cancelled, const ScanUpdate& update);
  // How many photos `scan` without metadata lists for one folder, found the same way and
  // failing the same way, without building, sorting or listing them: the import's final pass
  // needs the number only.
  std::int64_t countPhotos(const std::string& folder);

  // --- Folder comparison (compare.cc) ---

  // Pairs the RAW files under `rawPath` with the JPG files under `jpgPath` by stem (name
  // without extension, NFC, lower case) and reports the unpaired and ambiguous ones. Shares
  // `scanning` and `scanStopped` with the folder scan. Throws Error: "RAW 与 JPG
  // 请选择两个不重叠的文件夹" when the folders overlap, "已有扫描任务，请等待完成或取消" when a
  // scan runs, "扫描已取消" when stopped. Unreadable paths become issues, never failures; a
  // report with issues is incomplete and lists no missing or ambiguous files. Files are told
  // apart by their listed names and types; only the files a report lists are looked up, for
  // their sizes.
  DirectoryCompareReport compareDirectories(const std::string& rawPath, const std::string& jpgPath);

  // --- Comparison actions (compare_actions.cc); they touch no engine state ---

  // The photos' targets under `destination` (their relative paths, else their names) that are
  // already taken, with whether the file there has the same content. Throws the first invalid
  // entry's message; nothing is written.
  std::vector<CompareConflict> compareCopyPreflight(const std::vector<Photo>& files, const std::string& destination);

  struct TrashResult {
    std::vector<std::string> moved;   // each file's new path in the Trash (its old path if unknown)
    std::vector<std::string> errors;  // path + "：" + the reason, one per file not moved
  };
  // Moves the compared photos to the freedesktop Trash, never deleting any. Every entry is
  // validated first; the first invalid one throws its message and nothing is moved.
  TrashResult trashCompareFiles(const std::vector<Photo>& files);

  // A "data:image/jpeg;base64,…" thumbnail: a RAW file's embedded preview upright at its stored
  // size, any other image rendered from the full image, upright, at most 240 pixels. Throws.
  std::string compareThumbnail(const std::string& path);

  // Opens the RAW or JPG photo in the desktop's viewer (`xdg-open`), detached; returns once
  // the viewer is started. Throws.
  void compareQuickLook(const std::string& path);
  // The viewer `compareQuickLook` starts; tests put a program of their own here.
  std::string quickLookProgram = "xdg-open";

  // The upright size of the file's embedded preview: {"width": w, "height": h}. Throws.
  std::map<std::string, std::int64_t> previewInfo(const std::string& path);

  // A copy of `scanning`.
  ScanProgress scanStatus() const;
  // Asks the running scan to stop; does nothing else and never fails.
  void cancelScan();

 protected:
  // Sets the four progress fields of a step; call with `lock` held.
  void setPhaseLocked(const std::string& phase, std::int64_t bytes, std::int64_t total);
  // Test seam: called with `lock` held after every step write, so a test engine can record
  // the exact sequence a reader polling from outside could miss.
  virtual void phaseWritten() {}

  // One accepted file of a comparison side, kept small since most files are only counted: its
  // name is `path` from `nameStart` on.
  struct CompareFile {
    std::string path;
    std::size_t nameStart = 0;
    std::string stem;
  };
  // One side of a comparison: its accepted files and its issues (at most 500 kept, every one
  // counted in `scanning.errorCount`). Never fails; returns early when `scanStopped` is set.
  struct CompareSide {
    std::vector<CompareFile> files;
    std::vector<CompareIssue> errors;
    std::size_t prefix = 0;  // the length of the root's path and its "/" in each file's path
  };
  CompareSide scanCompareSide(const std::string& root, const std::string& kind);
  // Counts one issue of a comparison side and keeps it if the side has fewer than 500.
  void addCompareIssue(std::vector<CompareIssue>& issues, const std::string& path, const std::string& message);
  // Reads the sizes of the files a comparison report lists, turning a file that can no longer
  // be examined into an issue of its side. Throws "扫描已取消" when stopped.
  void readListedSizes(DirectoryCompareReport& report);

  // Manifest folder → relative path → digest: the lines a job adds to its manifests.
  using ManifestLines = std::map<std::string, std::map<std::string, std::string>>;
  // Thrown on the thread of a job that a stop gave up on, at its next progress write; caught
  // where the thread begins. Not an exception of the standard's, so no handler takes it.
  struct JobAbandoned {};
  // Thrown by a loop inside a photo that noticed a stop; the photo ends uncounted.
  struct JobStopped {};
  // Call with `lock` held: throws JobAbandoned on a thread a stop gave up on.
  void leaveIfAbandonedLocked() const;
  // Call with `lock` held: throws JobStopped when the running job was asked to stop.
  void leaveIfStoppedLocked() const;
  // Runs after a stop until the job ends or is given up on (see `stop`).
  void watchStoppedJob();

  void runJob(const std::vector<Photo>& photos, const ImportPlan& plan);
  void importOne(const Photo& photo, const ImportPlan& plan, ManifestLines& lines, FolderHandles& folders);
  void writeManifests(const ManifestLines& lines);
  void finishJob(const ImportPlan& plan);

  void runVerification(const std::string& root);
  void verifyListedFiles(const std::string& root);

  // Holds the shared scan state for one folder scan or comparison (engine/scan_run.h).
  class ScanRun;

  const std::string store_;
  const std::string cacheStore_;
  // The scan cache records of the last metadata scan of each kind (scan.cc).
  RecentScanRecords recentScanRecords_;

  mutable std::mutex lock;
  Progress progress;         // guarded by lock
  bool stopped = false;      // guarded by lock
  ScanProgress scanning;     // guarded by lock
  bool scanStopped = false;  // guarded by lock

  std::function<void(const Progress&)> onCompletion;  // guarded by lock
  std::thread jobThread_;
  std::thread::id jobThreadId_;                    // guarded by lock: the running job's thread
  std::vector<std::thread::id> abandonedThreads_;  // guarded by lock: jobs a stop gave up on
  bool finishing_ = false;                         // guarded by lock: the job is in its final pass
  bool watchingStop_ = false;                      // guarded by lock
  std::condition_variable jobEnding_;              // with lock: the job reached its final pass
  // The running job's "verifySource": `copy` reads each source again from the device after
  // verifying its copy. Set by `start` before the job's thread begins.
  bool verifySource_ = false;
  // Folders the running job has rid of partial files that no copy holds.
  std::set<std::string> partialsCleared_;  // guarded by lock

  // Guards this engine's "number-history.json" and "archives.json". Recursive so that an
  // operation holding it can load the file through a helper that takes it again.
  std::recursive_mutex archiveLock;
};

// $XDG_DATA_HOME/Tavrin, or ~/.local/share/Tavrin.
std::string defaultStore();

}  // namespace tavrin

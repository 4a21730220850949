// The catalog engine: a thin façade over its features, each in a folder of its own: the job
// runner (jobs/), the verified copy and the import job (import/), the folder verification
// (verify/), the scan (scan/), the comparison (compare/), the export (export/) and the saved
// lists (lists/). One data folder (`store`), one verification cache (`cacheStore`).
// Thread contract: every public operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/folder_handles.h"
#include "engine/compare/compare_actions.h"
#include "engine/compare/folder_comparison.h"
#include "engine/engine_hooks.h"
#include "engine/import/destination_naming.h"
#include "engine/import/import_plan.h"
#include "engine/import/verified_copy.h"
#include "engine/jobs/job_runner.h"
#include "engine/lists/archive_index.h"
#include "engine/lists/number_history.h"
#include "engine/records/records.h"
#include "engine/scan/scan_state.h"
#include "engine/scan/scanner.h"
#include "engine/verify/folder_verification.h"

namespace tavrin {

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // Absent folders take the defaults: `store` is $XDG_DATA_HOME/Tavrin, `cacheStore` is
  // store/verified-cache-v1. Creates `store` (failure ignored); the cache folder is made by
  // its first record.
  explicit Engine(std::optional<std::string> store = std::nullopt, std::optional<std::string> cacheStore = std::nullopt,
                  EngineHooks hooks = {});
  // Waits for a job still running on this engine, unless called from the job itself.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& store() const { return store_; }
  const std::string& cacheStore() const { return cacheStore_; }
  const EngineHooks& hooks() const { return hooks_; }

  // --- Streaming digest (import/digest.h) ---

  // The SHA-256 digest text of the file, read once in 4 MiB chunks. With a phase, progress is
  // reported under it after every chunk; without one, no lock is taken and no progress moves.
  // Throws the file system's error when the file cannot be opened or read.
  std::string hash(const std::string& path, const std::optional<std::string>& phase);
  // Starts a progress step: phase text, 0 bytes of `total`, now.
  void activity(const std::string& phase, std::int64_t total);

  // --- Destination naming and verified copy (import/destination_naming.h, import/verified_copy.h) ---

  // Told where a file identical to the photo was found, with its stamp taken before hashing and
  // the SHA-256 of its bytes (which differs from the photo's when only its image data matched).
  using DuplicateFound = tavrin::DuplicateFound;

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
  using PlacedCopy = tavrin::PlacedCopy;
  // A job passes the handles it keeps of the folders it reads, for its quick skips.
  bool copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName,
            PlacedCopy* placed = nullptr, FolderHandles* folders = nullptr);

  // Writes JPG bytes made for `photo` directly into `root`, verified the same way. True when a
  // file was written, false when an identical file is already there. Throws Error.
  bool writeJPEG(std::string_view data, const Photo& photo, const std::string& root);

  // A consistent copy of the job progress.
  Progress progressSnapshot() const { return status(); }

  // --- Jobs (jobs/job_runner.h) and the import job (import/import_job.h) ---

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

  // --- Folder verification (verify/folder_verification.h) ---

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
  static constexpr int kVerificationLanes = tavrin::kVerificationLanes;

  // --- Export of one photo (export/export_photo.h); `export` is a C++ keyword ---

  // Writes the photo into `root` as the options say: without options, the verified copy into
  // its usual sub-folder; with a format other than "jpeg", the verified copy directly into
  // `root`; with "jpeg", a new JPEG named after the photo with ".jpg", fitted to the size mode
  // and the byte limit and carrying the source's metadata (or, for a JPEG at its own size and
  // quality 1.0 within the limit, the file itself). True when a file was written, false when an
  // identical file was already there. Throws the failure's message; nothing is left in `root`
  // by a failed photo.
  bool exportPhoto(const Photo& photo, const std::string& root, const std::optional<ExportOptions>& options);

  // --- Number-list history and archive index (lists/) ---
  // "number-history.json" and "archives.json" in `store`, read afresh by every call and
  // replaced atomically; each call holds its file's lock for its whole read, change and write.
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

  // --- Folder scan (scan/scanner.h) ---

  // Polled before every entry and photo; true stops the scan.
  using ScanCancelled = tavrin::ScanCancelled;
  // Receives the number of photos found (in the walk) or read (in the metadata phase) and the
  // current photo's name.
  using ScanUpdate = tavrin::ScanUpdate;

  // The scan behind the commands: one scan or comparison at a time, its progress kept current,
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

  // --- Folder comparison (compare/folder_comparison.h) ---

  // Pairs the RAW files under `rawPath` with the JPG files under `jpgPath` by stem (name
  // without extension, NFC, lower case) and reports the unpaired and ambiguous ones. Shares
  // the scan state with the folder scan. Throws Error: "RAW 与 JPG
  // 请选择两个不重叠的文件夹" when the folders overlap, "已有扫描任务，请等待完成或取消" when a
  // scan runs, "扫描已取消" when stopped. Unreadable paths become issues, never failures; a
  // report with issues is incomplete and lists no missing or ambiguous files. Files are told
  // apart by their listed names and types; only the files a report lists are looked up, for
  // their sizes.
  DirectoryCompareReport compareDirectories(const std::string& rawPath, const std::string& jpgPath);

  // --- Comparison actions (compare/compare_actions.h); they touch no engine state ---

  // The photos' targets under `destination` (their relative paths, else their names) that are
  // already taken, with whether the file there has the same content. Throws the first invalid
  // entry's message; nothing is written.
  std::vector<CompareConflict> compareCopyPreflight(const std::vector<Photo>& files, const std::string& destination);

  using TrashResult = tavrin::TrashResult;
  // Moves the compared photos to the freedesktop Trash, never deleting any. Every entry is
  // validated first; the first invalid one throws its message and nothing is moved.
  TrashResult trashCompareFiles(const std::vector<Photo>& files);

  // A "data:image/jpeg;base64,…" thumbnail: a RAW file's embedded preview upright at its stored
  // size, any other image rendered from the full image, upright, at most 240 pixels. Throws.
  std::string compareThumbnail(const std::string& path);

  // Opens the RAW or JPG photo in the desktop's viewer (`xdg-open`), detached; returns once
  // the viewer is started. Throws.
  void compareQuickLook(const std::string& path);
  // The viewer is `hooks().quickLookProgram`.

  // The upright size of the file's embedded preview: {"width": w, "height": h}. Throws.
  std::map<std::string, std::int64_t> previewInfo(const std::string& path);

  // A copy of the scan progress.
  ScanProgress scanStatus() const;
  // Asks the running scan to stop; does nothing else and never fails.
  void cancelScan();
  // Lets go of the scan cache records of the last scans kept in memory (the page let go of
  // every photo list): a rescan then reads the entry files. Never fails.
  void forgetRecentScans();

 private:
  const std::string store_;
  const std::string cacheStore_;
  const EngineHooks hooks_;
  ArchiveIndex archiveIndex_;
  NumberHistory numberHistory_;
  ScanState scanState_;
  Scanner scanner_;
  FolderComparison comparison_;
  VerifiedCopy verifiedCopy_;
  // Last, so that it is destroyed first: the job it waits for uses the others.
  JobRunner jobs_;
};

// $XDG_DATA_HOME/Tavrin, or ~/.local/share/Tavrin.
std::string defaultStore();

}  // namespace tavrin

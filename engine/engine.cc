/*
 * Turns each public call into work done by a member or by a free function of the same namespace. A
 * single hash, target search, copy, JPEG write or export first takes a context from
 * `jobs_.outsideJob()` and hands it on. The two job starters do their checks on the caller's
 * thread, then give `jobs_` a callback that fills the first progress and a body to run. The import
 * body and the single-photo calls work through the same `verifiedCopy_`, and the scanner and the
 * folder comparison share `scanState_`. Construction order matters, because later members are
 * built from earlier ones.
 */
#include "engine/engine.h"

#include <sys/stat.h>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/user_folders.h"
#include "engine/export/export_photo.h"
#include "engine/import/decode_checker.h"
#include "engine/import/digest.h"
#include "engine/import/import_job.h"

namespace tavrin {

std::string defaultStore() { return joinPath(xdgFolder("XDG_DATA_HOME", ".local/share"), "Tavrin"); }

namespace {

// Runs while `store_` is being initialised, so the folder has been attempted before any member
// receives its path. A given but empty path counts as given and does not fall back to the default.
// Only `Error` is swallowed here; an exception of another type still leaves the constructor.
std::string createdStore(std::optional<std::string> store) {
  std::string folder = store ? std::move(*store) : defaultStore();
  try {
    createFolders(folder);
  } catch (const Error&) {
    // A store that cannot be made shows up as a failure of the first write into it.
  }
  return folder;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order of this list.
// The declarations must keep `store_` before `cacheStore_`, which may be joined from it,
// `cacheStore_` and `scanState_` before `scanner_`, and `hooks_` before `verifiedCopy_` and
// `jobs_`. Moving a declaration could make an initialiser read a member that does not exist yet.
Engine::Engine(std::optional<std::string> store, std::optional<std::string> cacheStore, EngineHooks hooks)
    : store_(createdStore(std::move(store))),
      cacheStore_(cacheStore ? std::move(*cacheStore) : joinPath(store_, "verified-cache-v1")),
      hooks_(std::move(hooks)),
      archiveIndex_(store_),
      numberHistory_(store_),
      scanner_(cacheStore_, scanState_),
      comparison_(scanState_),
      verifiedCopy_(cacheStore_, hooks_.afterPartialWritten),
      jobs_(store_, hooks_.phaseWritten) {}

Engine::~Engine() = default;

std::string Engine::hash(const std::string& path, const std::optional<std::string>& phase) {
  JobContext outside = jobs_.outsideJob();
  return hashFile(path, phase, outside);
}

void Engine::activity(const std::string& phase, std::int64_t total) { jobs_.outsideJob().activity(phase, total); }

std::optional<std::string> Engine::target(const Photo& photo, const std::string& root, const std::string& digest,
                                          const std::optional<std::string>& folderName, const DuplicateFound& duplicate,
                                          bool allowJPEGMetadataMatch) {
  JobContext outside = jobs_.outsideJob();
  return chooseTarget(photo, root, digest, folderName, duplicate, allowJPEGMetadataMatch, outside);
}

bool Engine::copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName,
                  PlacedCopy* placed, FolderHandles* folders) {
  JobContext outside = jobs_.outsideJob();
  return verifiedCopy_.copy(photo, root, folderName, placed, folders, outside);
}

bool Engine::writeJPEG(std::string_view data, const Photo& photo, const std::string& root) {
  JobContext outside = jobs_.outsideJob();
  return verifiedCopy_.writeJPEG(data, photo, root, outside);
}

// Planning comes first and may throw; the runner has not been asked for anything at that point, so
// a refused request leaves the progress of a running job as it was.
void Engine::start(const ImportRequest& request, const CheckedPhotos* checked) {
  ImportPlan plan = planImport(request, checked);
  const std::int64_t total = static_cast<std::int64_t>(request.photos.size());
  // Destinations, root and backup folder are taken from `plan` now, because it is moved into the
  // job body further down and the progress callback runs after that move.
  std::optional<std::vector<std::string>> destinations = plan.progressDestinations();
  const std::string root = plan.root;
  std::optional<BackupProgress> backup;
  if (plan.backupRoot) {
    backup.emplace();
    backup->destination = *plan.backupRoot;
  }
  std::optional<std::string> decodeRecords;
  // A request with export options gets no decode records folder, even when it asks for the decode
  // check.
  if (request.decodeCheck && !plan.options) decodeRecords = decodeRecordsFolder(cacheStore_);
  JobBody body = importJob(request.photos, std::move(plan),
                           ImportJobParts{verifiedCopy_, archiveIndex_, hooks_, store_, std::move(decodeRecords),
                                          request.writeReport, request.verifySource});
  // `exactCopies` is inverted on the next line: a request for exact copies turns image-data
  // matching off.
  const bool verifySource = request.verifySource;
  const bool matchImageData = !request.exactCopies;
  // An import recognises its photos wherever under its root they were verified; an export
  // writes the layout asked for.
  const bool anywhereInRoot = !request.options;
  // The callback borrows this function's locals by reference and moves `destinations` and `backup`
  // out of them, so it has to run at most once and before this call returns.
  // `weak_from_this().lock()` yields a null pointer when no shared_ptr owns the engine, where
  // `shared_from_this()` would throw.
  jobs_.start(
      [&](LockedProgress& locked) {
        locked.progress.destinations = std::move(destinations);
        locked.progress.total = total;
        locked.progress.destination = root;
        locked.progress.backup = std::move(backup);
        // Set before the job's thread begins, and only once no other job runs.
        verifiedCopy_.beginJob(verifySource, matchImageData, anywhereInRoot);
      },
      std::move(body), weak_from_this().lock());
}

Progress Engine::status() const { return jobs_.status(); }

void Engine::stop() { jobs_.stop(weak_from_this().lock()); }

void Engine::setOnCompletion(std::function<void(const Progress&)> callback) {
  jobs_.setOnCompletion(std::move(callback));
}

// The folder is checked before the runner is asked, so a bad folder is reported with its own
// message even while another job runs. A failed `stat` and a path that is no folder give the same
// message.
void Engine::startVerification(const std::string& folder) {
  const std::string root = resolvedPath(folder);
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw Error::tavrin("文件夹不存在或硬盘已断开，请重新选择");
  jobs_.start([&](LockedProgress& locked) { startFolderVerificationProgress(locked, root); },
              folderVerificationJob(root), weak_from_this().lock());
}

// The `tavrin::` qualifier is required: inside the class the plain name finds this member and
// hides the free function. The same holds for the other forwarding calls below that carry it.
bool Engine::exportPhoto(const Photo& photo, const std::string& root, const std::optional<ExportOptions>& options) {
  JobContext outside = jobs_.outsideJob();
  return tavrin::exportPhoto(photo, root, options, verifiedCopy_, outside, hooks_);
}

std::vector<NumberList> Engine::numberHistory() { return numberHistory_.lists(); }

std::vector<NumberList> Engine::saveNumberList(const std::vector<std::string>& names) {
  return numberHistory_.save(names);
}

void Engine::removeNumberList(const std::string& id) { numberHistory_.remove(id); }

std::vector<Archive> Engine::archives() { return archiveIndex_.archives(); }

void Engine::saveArchive(const std::string& path, std::int64_t count) { archiveIndex_.save(path, count); }

void Engine::removeArchive(const std::string& path) { archiveIndex_.remove(path); }

std::vector<Photo> Engine::scanForUI(const std::vector<std::string>& roots, bool metadata, bool tags) {
  return scanner_.scanForUI(roots, metadata, tags);
}

// Unlike `scanForUI`, the caller supplies the cancel check and the progress receiver here.
std::vector<Photo> Engine::scan(const std::vector<std::string>& roots, bool metadata, bool tags,
                                const ScanCancelled& cancelled, const ScanUpdate& update) {
  return scanner_.scan(roots, metadata, tags, cancelled, update);
}

std::int64_t Engine::countPhotos(const std::string& folder) { return tavrin::countPhotos(folder); }

DirectoryCompareReport Engine::compareDirectories(const std::string& rawPath, const std::string& jpgPath) {
  return comparison_.compare(rawPath, jpgPath);
}

std::vector<CompareConflict> Engine::compareCopyPreflight(const std::vector<Photo>& files,
                                                          const std::string& destination) {
  return tavrin::compareCopyPreflight(files, destination);
}

TrashResult Engine::trashCompareFiles(const std::vector<Photo>& files) { return tavrin::trashCompareFiles(files); }

std::string Engine::compareThumbnail(const std::string& path) { return tavrin::compareThumbnail(path); }

void Engine::compareQuickLook(const std::string& path) { tavrin::compareQuickLook(path, hooks_.quickLookProgram); }

std::map<std::string, std::int64_t> Engine::previewInfo(const std::string& path) { return tavrin::previewInfo(path); }

ScanProgress Engine::scanStatus() const { return scanState_.status(); }

// Acts on the state that the scanner and the folder comparison share, so a running comparison is
// asked to stop as well.
void Engine::cancelScan() { scanState_.cancel(); }

void Engine::forgetRecentScans() { scanner_.forgetRecentRecords(); }

}  // namespace tavrin

#include "engine/import/import_job.h"

#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <memory>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/folder_handles.h"
#include "engine/base/paths.h"
#include "engine/export/export_photo.h"
#include "engine/import/destination_naming.h"
#include "engine/import/import_manifest.h"
#include "engine/import/source_presence.h"
#include "engine/records/record_json.h"
#include "engine/scan/left_behind.h"
#include "engine/scan/scanner.h"

namespace tavrin {
namespace {

constexpr const char* kStoppedText = "已停止，可重新执行以跳过已校验的文件";
constexpr const char* kManifestPhase = "写入校验清单";

std::string errorLine(const Error& error) { return error.message() + error.codeSuffix(); }

std::string errorLine(const std::exception& error) {
  const Error* known = dynamic_cast<const Error*>(&error);
  return known ? errorLine(*known) : errorLine(Error::tavrin(error.what()));
}

// Manifest folder → relative path → digest: the lines a job adds to its manifests.
using ManifestLines = std::map<std::string, std::map<std::string, std::string>>;

class ImportJob {
 public:
  ImportJob(std::vector<Photo> photos, ImportPlan plan, ImportJobParts parts)
      : photos_(std::move(photos)), plan_(std::move(plan)), parts_(std::move(parts)) {}

  void run(JobContext& job) {
    for (const Photo& photo : photos_) {
      bool stop = false;
      job.update([&](LockedProgress& locked) {
        locked.progress.stage.clear();
        stop = locked.stopRequested();
        if (stop) return;
        locked.progress.current = photo.name;
        locked.setPhase("准备读取", 0, photo.bytes);
      });
      if (stop) break;
      try {
        importOne(photo, job);
      } catch (const CopyStopped&) {
        break;  // stopped in the middle of a large photo, which does not count as done
      } catch (const JobStopped&) {
        break;
      } catch (const std::exception& error) {
        // A card that went away fails every photo left: the job ends here with one line,
        // and this photo is not counted as done.
        if (const auto gone = presence_.goneRoot(photo)) {
          endForGoneSource(*gone, job);
          break;
        }
        // Nothing but Error should come out of a copy; if it does, the photo still fails alone.
        job.addError(photo.name + "：" + errorLine(error));
      }
      job.update([](LockedProgress& locked) { locked.progress.done += 1; });
    }
    // Also after a stop: the photos done so far are listed.
    writeManifests(job);
  }

  void finish(JobContext& job) {
    bool registered = true;
    try {
      for (const std::string& folder : plan_.foldersToRegister()) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        job.activity("整理结果", 0);
        parts_.archives.save(folder, countPhotos(folder));
      }
    } catch (const std::exception& error) {
      registered = false;
      job.addError("记录保存失败：" + errorLine(error));
    }
    // One bookkeeping message at most: a failed archive pass skips the last-job file.
    if (!registered) return;
    Progress last = job.snapshot();
    last.running = false;
    last.cancelled = job.stopRequested();
    try {
      writeFileAtomically(joinPath(parts_.store, "last-job.json"), encodeText(last));
    } catch (const Error& error) {
      job.addError("记录保存失败：" + errorLine(error));
    }
  }

 private:
  void endForGoneSource(const std::string& root, JobContext& job) {
    job.update([&](LockedProgress& locked) {
      locked.progress.sourceGone = root;
      locked.progress.errors.push_back(sourceGoneMessage(root, locked.progress.done, locked.progress.total));
    });
  }

  void importOne(const Photo& photo, JobContext& job) {
    bool wrote = false;
    PlacedCopy placed;
    // The manifest that lists the photo is in the folder the final pass registers.
    std::string manifestFolder = plan_.root;
    const std::string key = sourceKey(photo);
    VerifiedCopy& copier = parts_.copier;
    if (plan_.relativePaths) {
      wrote = copier.copy(photo, plan_.root, std::nullopt, &placed, &folders_, job);
    } else if (auto folder = plan_.destinationMap.find(key); folder != plan_.destinationMap.end()) {
      manifestFolder = folder->second;
      wrote = copier.copy(photo, folder->second, photo.relativePath ? std::nullopt : std::optional<std::string>(""),
                          &placed, &folders_, job);
    } else if (auto name = plan_.sourceFolders.find(key); name != plan_.sourceFolders.end()) {
      wrote = copier.copy(photo, plan_.root, name->second, &placed, &folders_, job);
    } else {
      const auto card = plan_.cardFolders.find(sourceRootOf(photo));
      const std::string into = card != plan_.cardFolders.end() ? card->second : plan_.root;
      // Without options the export is this very copy; exports write no manifest.
      wrote = plan_.options ? exportPhoto(photo, into, plan_.options, copier, job, parts_.hooks)
                            : copier.copy(photo, into, std::nullopt, &placed, &folders_, job);
    }
    if (placed.imageOnly) {
      // Its image is safe, its file is not the card's: named, and the line it had is kept.
      job.update([&](LockedProgress& locked) {
        auto& matches = locked.progress.imageOnly;
        if (!matches) matches.emplace();
        matches->push_back({photo.path, placed.path});
      });
    } else {
      addManifestLine(manifestFolder, placed);
    }
    job.update([&](LockedProgress& locked) { (wrote ? locked.progress.copied : locked.progress.skipped) += 1; });
    if (plan_.sidecars && !placed.path.empty()) importSidecars(photo, placed.path, manifestFolder, job);
  }

  void addManifestLine(const std::string& manifestFolder, const PlacedCopy& placed) {
    if (placed.path.empty() || placed.imageOnly) return;
    const std::string path = standardizedPath(placed.path);
    if (isInside(path, manifestFolder))
      lines_[manifestFolder][path.substr(manifestFolder == "/" ? 1 : manifestFolder.size() + 1)] = placed.sha256;
  }

  // The photo's XMP sidecars beside its copy, named after the copy (IMG_0001_同名2.CR3 takes
  // IMG_0001_同名2.xmp), verified like a photo; a failure is the sidecar's own error line.
  void importSidecars(const Photo& photo, const std::string& copy, const std::string& manifestFolder, JobContext& job) {
    const std::string copyName = lastComponent(copy);
    for (const std::string& sidecar : sidecarsOf(photo.path)) {
      const std::string sidecarName = lastComponent(sidecar);
      const bool fullName = sidecarName.size() > photo.name.size() + 1 &&
                            ::strncasecmp(sidecarName.c_str(), photo.name.c_str(), photo.name.size()) == 0;
      Photo file;
      file.path = sidecar;
      file.name = fullName ? copyName + sidecarName.substr(photo.name.size())
                           : splitName(copyName).base + sidecarName.substr(splitName(photo.name).base.size());
      file.kind = photo.kind;
      file.sourceRoot = photo.sourceRoot;
      struct stat status {};
      if (::stat(sidecar.c_str(), &status) == 0) file.bytes = status.st_size;
      PlacedCopy placed;
      try {
        parts_.copier.copy(file, parentPath(copy), std::string(), &placed, &folders_, job);
        addManifestLine(manifestFolder, placed);
        job.update([](LockedProgress& locked) { locked.progress.sidecars = locked.progress.sidecars.value_or(0) + 1; });
      } catch (const CopyStopped&) {
        throw;
      } catch (const std::exception& error) {
        job.addError(sidecarName + "：" + errorLine(error));
      }
    }
  }

  void writeManifests(JobContext& job) {
    for (const auto& [folder, digests] : lines_) {
      job.activity(kManifestPhase, 0);
      try {
        mergeIntoManifest(folder, digests);
      } catch (const std::exception& error) {
        job.addError("校验清单保存失败：" + folder + "：" + errorLine(error));
      }
    }
  }

  const std::vector<Photo> photos_;
  const ImportPlan plan_;
  ImportJobParts parts_;
  ManifestLines lines_;
  const SourcePresence presence_{photos_};
  // Photo after photo the job looks into the same card, cache and destination folders.
  FolderHandles folders_;
};

}  // namespace

JobBody importJob(std::vector<Photo> photos, ImportPlan plan, ImportJobParts parts) {
  auto job = std::make_shared<ImportJob>(std::move(photos), std::move(plan), std::move(parts));
  JobBody body;
  body.run = [job](JobContext& context) { job->run(context); };
  body.finish = [job](JobContext& context) { job->finish(context); };
  body.stoppedText = kStoppedText;
  body.keepsLastJob = true;
  return body;
}

}  // namespace tavrin

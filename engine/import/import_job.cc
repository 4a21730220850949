#include "engine/import/import_job.h"

#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/folder_handles.h"
#include "engine/base/paths.h"
#include "engine/export/export_photo.h"
#include "engine/import/decode_checker.h"
#include "engine/import/destination_naming.h"
#include "engine/import/import_manifest.h"
#include "engine/import/import_report.h"
#include "engine/import/source_presence.h"
#include "engine/import/source_read_ahead.h"
#include "engine/jobs/leftovers.h"
#include "engine/records/record_json.h"
#include "engine/scan/left_behind.h"
#include "engine/scan/scanner.h"

namespace tavrin {
namespace {

constexpr const char* kMainGone = "目标硬盘已断开或已更换，请重新连接后再导入：";
constexpr const char* kBackupGone = "备份硬盘已断开或已更换，请重新连接后再导入：";
constexpr const char* kStoppedText = "已停止，可重新执行以跳过已校验的文件";
constexpr const char* kManifestPhase = "写入校验清单";
constexpr const char* kDecodePhase = "检查照片能否完整解码";
constexpr const char* kReportPhase = "写入导入报告";
constexpr const char* kUndecodableText = " 无法完整解码，存储卡上的文件可能已损坏";

std::string errorLine(const Error& error) { return error.message() + error.codeSuffix(); }

std::string errorLine(const std::exception& error) {
  const Error* known = dynamic_cast<const Error*>(&error);
  return known ? errorLine(*known) : errorLine(Error::tavrin(error.what()));
}

// Thrown out of a photo whose failure came with its source root gone (a card pulled): the
// job ends at once. Not a standard exception, so no handler of those takes it.
struct SourceGone {
  std::string root;
};

// Manifest folder → relative path → digest: the lines a job adds to its manifests.
using ManifestLines = std::map<std::string, std::map<std::string, std::string>>;

class ImportJob {
 public:
  ImportJob(std::vector<Photo> photos, ImportPlan plan, ImportJobParts parts)
      : photos_(std::move(photos)),
        plan_(std::move(plan)),
        parts_(std::move(parts)),
        batch_(
            [this](const SettledCopy& settled) {
              std::lock_guard<std::mutex> guard(settledLock_);
              settled_.push_back(settled);
            },
            [this] { takeSettled(*settlingJob_); }) {
    if (parts_.decodeRecords) checker_ = std::make_unique<DecodeChecker>(*parts_.decodeRecords);
    if (parts_.writeReport && !plan_.options) {
      std::vector<std::string> destinations = plan_.progressDestinations().value_or(std::vector{plan_.root});
      if (plan_.backupRoot) destinations.push_back(*plan_.backupRoot + "（备份）");
      report_.emplace(std::move(destinations), parts_.verifySource, checker_ != nullptr);
    }
  }

  void run(JobContext& job) {
    settlingJob_ = &job;
    try {
      copyAll(job);
    } catch (...) {
      // A job given up on: nothing of it may run on once its thread leaves.
      batch_.discard();
      throw;
    }
    // Also after a stop: the photos done so far are listed.
    writeManifests(job);
    checkDecoding(job);
    writeReport(job);
  }

  void copyAll(JobContext& job) {
    for (std::size_t index = 0; index < photos_.size(); ++index) {
      const Photo& photo = photos_[index];
      // The copies made durable meanwhile are counted (also while a slow card keeps a copy
      // waiting, through the batch).
      takeSettled(job);
      bool stop = false;
      job.update([&](LockedProgress& locked) {
        locked.progress.stage.clear();
        stop = locked.stopRequested();
        if (stop) return;
        locked.progress.current = photo.name;
        locked.setPhase("准备读取", 0, photo.bytes);
      });
      if (stop) break;
      // While photos are being written (not skipped), the card reads the next one meanwhile.
      if (lastOneWritten_ && index + 1 < photos_.size()) readAhead_.ask(photos_[index + 1].path);
      try {
        importOne(index, job);
      } catch (const CopyStopped&) {
        break;  // stopped in the middle of a large photo, which does not count as done
      } catch (const JobStopped&) {
        break;
      } catch (const SourceGone& gone) {
        // One line for the card, and this photo is not counted as done.
        job.update([&](LockedProgress& locked) {
          locked.progress.sourceGone = gone.root;
          locked.progress.errors.push_back(sourceGoneMessage(gone.root, locked.progress.done, locked.progress.total));
        });
        break;
      }
      job.update([](LockedProgress& locked) {
        locked.progress.done += 1;
        if (locked.progress.backup) locked.progress.backup->done += 1;
      });
    }
    // Also after a stop: the photos verified so far are made durable and counted.
    batch_.finish();
    takeSettled(job);
  }

  // Counts and lists the copies the batch made durable since the last call.
  void takeSettled(JobContext& job) {
    std::vector<SettledCopy> settled;
    {
      std::lock_guard<std::mutex> guard(settledLock_);
      settled.swap(settled_);
    }
    for (const SettledCopy& copy : settled) {
      const auto waiting = waiting_.find({copy.tag, copy.destination});
      if (waiting == waiting_.end()) continue;
      account(photos_[copy.tag], waiting->second.first, waiting->second.second, copy.outcome, job);
      waiting_.erase(waiting);
    }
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
  // Where one destination takes the photo: the root (or folder) and folder name of its copy,
  // and the folder whose manifest lists it.
  struct Route {
    std::string into;
    std::optional<std::string> folderName;
    std::string manifestFolder;
    bool exports = false;
  };

  Route routeOf(const Photo& photo, const std::string& root) const {
    const std::string key = sourceKey(photo);
    if (plan_.relativePaths) return {root, std::nullopt, root};
    if (auto folder = plan_.destinationMap.find(key); folder != plan_.destinationMap.end())
      return {folder->second, photo.relativePath ? std::nullopt : std::optional<std::string>(""), folder->second};
    if (auto name = plan_.sourceFolders.find(key); name != plan_.sourceFolders.end()) return {root, name->second, root};
    // A backup takes the card folder of the same name below its own root.
    const auto card = plan_.cardFolders.find(sourceRootOf(photo));
    const std::string into = card != plan_.cardFolders.end() ? joinPath(root, lastComponent(card->second)) : root;
    return {into, std::nullopt, root, plan_.options.has_value()};
  }

  void importOne(std::size_t photoIndex, JobContext& job) {
    const Photo& photo = photos_[photoIndex];
    std::vector<Route> routes;
    std::vector<bool> toBackup;
    // The main copy's failure leaves the backup to be made all the same: one of two is better
    // than none, and the verdict says which is missing.
    for (const bool backup : {false, true}) {
      if (backup && !plan_.backupRoot) break;
      const std::string& root = backup ? *plan_.backupRoot : plan_.root;
      // A disk gone since planning leaves its mount point behind, on another device: a copy
      // "verified" there would be on the wrong disk (or in memory), so that disk's copies fail.
      const std::optional<std::uint64_t>& planned = backup ? plan_.backupDevice : plan_.rootDevice;
      if (planned && folderDevice(root) != planned) {
        const std::string line = photo.name + "：" + (backup ? kBackupGone : kMainGone) + root;
        if (backup)
          job.update([&](LockedProgress& locked) { locked.progress.backup->errors.push_back(line); });
        else
          job.addError(line);
        continue;
      }
      routes.push_back(routeOf(photo, root));
      toBackup.push_back(backup);
    }
    if (routes.empty()) return;
    const std::vector<CopyOutcome> outcomes = copyRoutes(photo, photoIndex, routes, job);
    lastOneWritten_ = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.pending || o.wrote; });
    const bool anyFailed = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.failure; });
    // A card that went away fails every photo left: the job ends with one line for it.
    if (anyFailed)
      if (auto gone = presence_.goneRoot(photo)) throw SourceGone{std::move(*gone)};
    for (std::size_t index = 0; index < routes.size(); ++index) {
      // A verified copy waiting to be made durable is counted once it is.
      if (outcomes[index].pending)
        waiting_[{photoIndex, index}] = {routes[index], toBackup[index]};
      else
        account(photo, routes[index], toBackup[index], outcomes[index], job);
    }
  }

  void account(const Photo& photo, const Route& route, bool backup, const CopyOutcome& outcome, JobContext& job) {
    {
      const auto failed = [&](const std::string& line) {
        if (backup)
          job.update([&](LockedProgress& locked) { locked.progress.backup->errors.push_back(line); });
        else
          job.addError(line);
      };
      using Result = ImportReport::Result;
      if (outcome.failure) {
        failed(photo.name + "：" + errorLine(*outcome.failure));
        if (!backup && report_) report_->photoDone(photo, Result::failed);
        return;
      }
      // The disk went away while the photo was copied: a copy that may have landed in its
      // mount point is on another disk and does not count. A quick skip wrote nothing, and the
      // disk was checked before it.
      const std::string& root = backup ? *plan_.backupRoot : plan_.root;
      const std::optional<std::uint64_t>& planned = backup ? plan_.backupDevice : plan_.rootDevice;
      if (planned && outcome.wrote && folderDevice(root) != planned) {
        failed(photo.name + "：" + (backup ? kBackupGone : kMainGone) + root);
        if (!backup && report_) report_->photoDone(photo, Result::failed);
        return;
      }
      if (!backup && report_) report_->photoDone(photo, outcome.wrote ? Result::copied : Result::skipped);
      if (outcome.placed.imageOnly && !backup) {
        // Its image is safe, its file is not the card's: named, and the line it had is kept.
        job.update([&](LockedProgress& locked) {
          auto& matches = locked.progress.imageOnly;
          if (!matches) matches.emplace();
          matches->push_back({photo.path, outcome.placed.path});
        });
      }
      // The main copy is decoded; a backup holds the same verified bytes.
      if (!backup && checker_ && !outcome.placed.path.empty())
        checker_->add(photo.name, photo.path, outcome.placed.path, outcome.placed.sha256);
      addManifestLine(route.manifestFolder, outcome.placed);
      if (plan_.sidecars && !outcome.placed.path.empty())
        importSidecars(photo, outcome.placed.path, route.manifestFolder, job, failed);
      job.update([&](LockedProgress& locked) {
        if (backup)
          (outcome.wrote ? locked.progress.backup->copied : locked.progress.backup->skipped) += 1;
        else
          (outcome.wrote ? locked.progress.copied : locked.progress.skipped) += 1;
      });
    }
  }

  void addManifestLine(const std::string& folder, const PlacedCopy& placed) {
    if (placed.path.empty() || placed.imageOnly) return;
    const std::string path = standardizedPath(placed.path);
    if (isInside(path, folder)) lines_[folder][path.substr(folder == "/" ? 1 : folder.size() + 1)] = placed.sha256;
  }

  // The photo's XMP sidecars beside its copy, named after the copy (IMG_0001_同名2.CR3 takes
  // IMG_0001_同名2.xmp), verified like a photo; a failure is the sidecar's own line.
  void importSidecars(const Photo& photo, const std::string& copy, const std::string& manifestFolder, JobContext& job,
                      const std::function<void(const std::string&)>& failed) {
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
        failed(sidecarName + "：" + errorLine(error));
      }
    }
  }

  // One outcome per route. A copy reads the source once for every route; an export is made
  // for each route on its own. A stop passes through.
  std::vector<CopyOutcome> copyRoutes(const Photo& photo, std::size_t tag, const std::vector<Route>& routes,
                                      JobContext& job) {
    VerifiedCopy& copier = parts_.copier;
    const auto failure = [](const std::exception& error) {
      const Error* known = dynamic_cast<const Error*>(&error);
      return known ? *known : Error::tavrin(error.what());
    };
    std::vector<CopyOutcome> outcomes(routes.size());
    try {
      if (!routes.front().exports) {
        std::vector<CopyDestination> destinations;
        for (const Route& route : routes) destinations.push_back({route.into, route.folderName});
        return copier.copy(photo, destinations, &folders_, job, &batch_, tag);
      }
      // Exports write no manifest.
      for (std::size_t index = 0; index < routes.size(); ++index) {
        try {
          outcomes[index].wrote = exportPhoto(photo, routes[index].into, plan_.options, copier, job, parts_.hooks);
        } catch (const CopyStopped&) {
          throw;
        } catch (const JobStopped&) {
          throw;
        } catch (const std::exception& error) {
          outcomes[index].failure = failure(error);
        }
      }
    } catch (const CopyStopped&) {
      throw;
    } catch (const JobStopped&) {
      throw;
    } catch (const std::exception& error) {
      // Nothing but Error should come out of a copy; if it does, the photo still fails alone.
      for (CopyOutcome& outcome : outcomes) outcome.failure = failure(error);
    }
    return outcomes;
  }

  // Waits for the decode check of the copies made (it stops with the job) and names each photo
  // that did not decode whole.
  void checkDecoding(JobContext& job) {
    if (!checker_) return;
    const std::vector<DecodeChecker::Finding> findings = checker_->finish(
        [&] { return job.stopRequested(); },
        [&](std::size_t checked, std::size_t queued) {
          job.setPhase(kDecodePhase, static_cast<std::int64_t>(checked), static_cast<std::int64_t>(queued));
        });
    for (const DecodeChecker::Finding& finding : findings) {
      if (report_) report_->decoded(finding.sourcePath, finding.check);
      if (finding.check.outcome != DecodeCheck::Outcome::damaged) continue;
      job.addError(finding.name + kUndecodableText);
      job.update([&](LockedProgress& locked) {
        if (!locked.progress.undecodable) locked.progress.undecodable.emplace();
        locked.progress.undecodable->push_back(finding.sourcePath);
      });
    }
  }

  // Beside every manifest the job wrote, else in the import's root.
  void writeReport(JobContext& job) {
    if (!report_) return;
    std::vector<std::string> folders;
    for (const auto& [folder, digests] : lines_) folders.push_back(folder);
    if (folders.empty()) folders.push_back(plan_.root);
    job.activity(kReportPhase, 0);
    const std::optional<std::string> written =
        report_->write(folders, job.snapshot(), [&](const std::string& folder, const Error& error) {
          job.addError("导入报告保存失败：" + folder + "：" + errorLine(error));
        });
    if (written) job.update([&](LockedProgress& locked) { locked.progress.report = written; });
  }

  void writeManifests(JobContext& job) {
    for (const auto& [folder, digests] : lines_) {
      job.activity(kManifestPhase, 0);
      const bool inBackup = plan_.backupRoot && (folder == *plan_.backupRoot || isInside(folder, *plan_.backupRoot));
      try {
        // Not into the mount point of a disk that went away.
        const std::optional<std::uint64_t>& planned = inBackup ? plan_.backupDevice : plan_.rootDevice;
        if (planned && folderDevice(inBackup ? *plan_.backupRoot : plan_.root) != planned)
          throw Error::tavrin(inBackup ? "备份硬盘已断开或已更换" : "目标硬盘已断开或已更换");
        // What a write of the manifest cut short left beside it.
        removeAbandonedTemporaries(folder, kManifestName);
        mergeIntoManifest(folder, digests);
      } catch (const std::exception& error) {
        const std::string line = "校验清单保存失败：" + folder + "：" + errorLine(error);
        // The backup's manifest is the backup's failure: the main copies stay listed.
        if (inBackup)
          job.update([&](LockedProgress& locked) { locked.progress.backup->errors.push_back(line); });
        else
          job.addError(line);
      }
    }
  }

  const std::vector<Photo> photos_;
  const ImportPlan plan_;
  ImportJobParts parts_;
  ManifestLines lines_;
  std::unique_ptr<DecodeChecker> checker_;  // with the decode check on
  const SourcePresence presence_{photos_};
  std::optional<ImportReport> report_;  // imports only, not exports
  // Photo after photo the job looks into the same card, cache and destination folders.
  FolderHandles folders_;
  SourceReadAhead readAhead_;
  bool lastOneWritten_ = false;
  // (photo, destination) → its route and whether it is the backup, while its copy waits in `batch_`.
  std::map<std::pair<std::size_t, std::size_t>, std::pair<Route, bool>> waiting_;
  JobContext* settlingJob_ = nullptr;  // the running job's, for what the batch hands over
  std::mutex settledLock_;
  std::vector<SettledCopy> settled_;  // guarded by settledLock_: handed over by the batch's thread
  // Last, so that its thread ends before anything it hands over to goes.
  DurableBatch batch_;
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

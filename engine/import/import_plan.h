// Validation and planning of an import job: every check runs before the first byte is
// copied, so a bad plan fails in seconds. Planning reads the file system and may create the
// destination folders the user asked to be created. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/records.h"

namespace tavrin {

// The inputs of an import or export job, in the order the job's start takes them.
struct ImportRequest {
  std::vector<Photo> photos;
  std::string destination;
  std::optional<ExportOptions> options;
  bool separateSources = false;
  std::map<std::string, std::string> sourceFolders;
  std::map<std::string, ImportDestination> importDestinations;
  bool relativePaths = false;
  // Read each source again from the device after its copy is verified (a reader that garbles
  // bytes on the way in is caught), at the cost of a second read of the card.
  bool verifySource = false;
  // A JPG counts as present only as a byte-identical copy: one whose image alone matches (an
  // edited or damaged copy) gets the card's own bytes beside it in "同名文件".
  bool exactCopies = false;
  // Each photo's XMP sidecars go beside its copy, verified the same way.
  bool sidecars = false;
  // Decode each verified copy in the background (engine/import/decode_checker.h).
  bool decodeCheck = false;
  // Leave the import report beside the manifests (engine/import/import_report.h).
  bool writeReport = false;
  // A second root on another disk that receives a verified copy of every photo, laid out as
  // below `destination`. Not with per-card destination folders or an export.
  std::optional<std::string> backupDestination;
};

struct ImportPlan {
  std::string root;                                   // resolved destination
  std::map<std::string, std::string> destinationMap;  // source key → resolved folder
  std::map<std::string, std::string> cardFolders;     // source root → folder under root
  std::map<std::string, std::string> sourceFolders;   // source key → trimmed folder name
  std::optional<ExportOptions> options;
  bool relativePaths = false;
  bool sidecars = false;
  std::optional<std::string> backupRoot;  // resolved backup destination
  // The devices of the root and the backup root when planned: a disk pulled (or unmounted)
  // meanwhile leaves its mount point on another device, and nothing may be written there.
  std::optional<std::uint64_t> rootDevice;
  std::optional<std::uint64_t> backupDevice;

  // The `destinations` a job's progress reports for this plan.
  std::optional<std::vector<std::string>> progressDestinations() const;
  // The folders the final pass registers as archives.
  std::vector<std::string> foldersToRegister() const;
};

// The device of the folder; absent when it is not a folder that can be reached.
std::optional<std::uint64_t> folderDevice(const std::string& folder);

// sourceRoot (or the photo's folder) + "|" + kind, e.g. /media/EOS_DIGITAL|RAW.
std::string sourceKey(const Photo& photo);
// The source key without "|" and the kind.
std::string sourceRootOf(const Photo& photo);
// "存储卡-" + last component (":" → "_") + "-" + first four digest bytes in hex.
std::string cardFolderName(const std::string& sourceRoot);

// What the copy task manager has just worked out about each photo of a request, in order: its
// resolved path, and whether it opens for reading as a regular file.
struct CheckedPhotos {
  std::vector<std::string> resolved;
  std::vector<bool> readable;
};

// Resolves and opens each photo once, for planImport. A card of thousands of photos is checked by
// several threads at once: the opens wait on the kernel's lookups, not on each other.
CheckedPhotos checkPhotos(const std::vector<Photo>& photos);

// Checks the request in a fixed order and throws the first failure: an engine failure with
// its message, or the file system's error when a folder to be created cannot be made.
// `checked`, when given, says what the planning would otherwise find out about each photo here.
ImportPlan planImport(const ImportRequest& request, const CheckedPhotos* checked = nullptr);

}  // namespace tavrin

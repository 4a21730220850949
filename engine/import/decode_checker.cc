/*
 * Checks queued photo copies on one background thread and keeps each outcome as a small text file
 * named by the photo's digest. A copy goes from `add` into the queue, `work` takes it out, looks
 * for a kept record and decodes only when none can be used, and the finding then waits for
 * `finish`. One mutex guards the shared state, and one condition variable carries new work, new
 * findings, the end of copying and the stop, so each wait tests its own condition. `finish` is the
 * normal end, while the destructor drops whatever is still queued.
 */
#include "engine/import/decode_checker.h"

#include <fcntl.h>

#include <chrono>

#include "engine/base/atomic_file.h"
#include "engine/base/background_priority.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/paths.h"

namespace tavrin {
namespace {

// A record is two lines: the outcome's word and the reason.
constexpr const char* kWhole = "whole";
constexpr const char* kDamaged = "damaged";
constexpr const char* kNotChecked = "not-checked";

// The digest becomes a file name under the records folder, so only 64 lowercase hex digits pass; a
// slash, an uppercase letter or an empty text does not.
bool isDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Anything but a well-formed record gives nullopt, which makes the caller decode the photo again.
// "damaged\n\n" is refused too: once its last newline is dropped the reason is empty, and damage
// is only reported with a reason.
std::optional<DecodeCheck> readDecodeRecord(const std::string& location) {
  try {
    const FileDescriptor file(::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return std::nullopt;
    const std::string text = readFileBytes(file.get(), 4096);
    const std::size_t line = text.find('\n');
    if (line == std::string::npos) return std::nullopt;
    const std::string word = text.substr(0, line);
    std::string reason = text.substr(line + 1);
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (word == kWhole) return DecodeCheck{DecodeCheck::Outcome::whole, ""};
    if (word == kNotChecked) return DecodeCheck{DecodeCheck::Outcome::notChecked, ""};
    if (word == kDamaged && !reason.empty()) return DecodeCheck{DecodeCheck::Outcome::damaged, reason};
  } catch (...) {
  }
  return std::nullopt;
}

// Atomic, not flushed: a record lost to a power cut only costs decoding the photo again.
void writeDecodeRecord(const std::string& location, const DecodeCheck& check) noexcept {
  // A failed write is swallowed, so the finding itself still reaches the job.
  try {
    createFolders(parentPath(location));
    const char* word = check.outcome == DecodeCheck::Outcome::whole     ? kWhole
                       : check.outcome == DecodeCheck::Outcome::damaged ? kDamaged
                                                                        : kNotChecked;
    writeFileAtomically(location, std::string(word) + "\n" + check.reason + "\n", Durability::atomicOnly);
  } catch (...) {
  }
}

}  // namespace

std::string decodeRecordsFolder(const std::string& cacheStore) { return joinPath(cacheStore, "decode-check-v1"); }

DecodeChecker::DecodeChecker(std::string records) : records_(std::move(records)) {}

DecodeChecker::~DecodeChecker() {
  {
    // Set under the lock, so the thread cannot test the flag, miss the notification and then sleep
    // on.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DecodeChecker::add(const std::string& name, const std::string& sourcePath, const std::string& copyPath,
                        const std::string& sha256) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back({Finding{name, sourcePath, copyPath, {}}, sha256});
    added_ += 1;
  }
  // Only the job's thread touches `thread_`, so this needs no lock. The item is already queued, so
  // a thread started here finds it at once.
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  changed_.notify_all();
}

void DecodeChecker::work() {
  lowerThisThreadsPriority();
  while (true) {
    Item item;
    std::chrono::steady_clock::duration resting{};
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
      // A stop wins over a queue that still holds items.
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Without a proper digest the copy is still decoded, but its result is neither looked up nor
    // kept.
    const std::string record = isDigest(item.sha256) ? joinPath(records_, item.sha256) : std::string();
    std::optional<DecodeCheck> known = record.empty() ? std::nullopt : readDecodeRecord(record);
    if (known) {
      item.finding.check = *known;
    } else {
      const auto started = std::chrono::steady_clock::now();
      item.finding.check = checkPhotoDecodes(item.finding.copyPath);
      resting = std::chrono::steady_clock::now() - started;
      // A copy that could not be read says nothing about the photo's bytes: not kept.
      if (!record.empty() && !item.finding.check.readFailed) writeDecodeRecord(record, item.finding.check);
    }
    {
      std::unique_lock<std::mutex> guard(lock_);
      findings_.push_back(std::move(item.finding));
      changed_.notify_all();
      // Gives up the lock while resting, so `add` and `finish` can go on. A decode of 200 ms rests
      // up to 200 ms; a result from a record leaves `resting` at zero and goes straight on.
      changed_.wait_for(guard, resting, [&] { return stopping_ || !copying_; });
    }
  }
}

std::vector<DecodeChecker::Finding> DecodeChecker::finish(
    const std::function<bool()>& stopRequested, const std::function<void(std::size_t, std::size_t)>& progress) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    copying_ = false;
  }
  changed_.notify_all();
  // No count of findings equals this, so `progress` is called at least once, even with nothing
  // queued.
  std::size_t reported = SIZE_MAX;
  while (true) {
    std::size_t checked = 0, queued = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      checked = findings_.size();
      queued = added_;
    }
    if (checked != reported) progress(checked, queued);
    reported = checked;
    if (checked == queued || stopRequested()) break;
    std::unique_lock<std::mutex> guard(lock_);
    // A finding added since the count was read makes the condition true at once. The 250 ms limit
    // is what gets `stopRequested` asked again during a long decode.
    changed_.wait_for(guard, std::chrono::milliseconds(250), [&] { return findings_.size() != reported; });
  }
  std::lock_guard<std::mutex> guard(lock_);
  // A copy, since after a stop the thread may still be adding findings.
  return findings_;
}

}  // namespace tavrin

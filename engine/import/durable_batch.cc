#include "engine/import/durable_batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <thread>
#include <utility>

#include "engine/base/atomic_file.h"
#include "engine/base/move_without_replacing.h"
#include "engine/base/paths.h"
#include "engine/import/destination_naming.h"
#include "engine/import/partial_files.h"
#include "engine/records/record_store.h"

namespace tavrin {
namespace {

// Flushes on a few threads at once: the file system then commits and the device flushes once
// for many files, where one after another each waits for a flush of its own.
constexpr std::size_t kFlushThreads = 8;

constexpr const char* kStoppedText = "已停止，可重新执行以跳过已校验的文件";

void closeAndRemove(PendingCopy& copy) {
  // Its stream (shared by the photo's destinations) may still write through the descriptor;
  // once it ends, it has ended for all of them.
  if (copy.stream) copy.stream->finishVerification();
  copy.stream.reset();
  if (copy.partialFd >= 0) ::close(std::exchange(copy.partialFd, -1));
  if (!copy.partial.empty()) ::unlink(copy.partial.c_str());
  if (copy.lockFd >= 0) ::close(std::exchange(copy.lockFd, -1));
}

}  // namespace

DurableBatch::DurableBatch(Settled settled, std::function<void()> whileWaiting)
    : settled_(std::move(settled)), whileWaiting_(std::move(whileWaiting)) {}

DurableBatch::~DurableBatch() { discard(); }

void DurableBatch::add(PendingCopy copy, JobContext& job) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (stopping_) {
    guard.unlock();
    closeAndRemove(copy);
    return;
  }
  job_ = &job;
  if (!thread_.joinable()) thread_ = std::thread([this] { settleLoop(); });
  changed_.wait(guard, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(copy));
  changed_.notify_all();
}

void DurableBatch::finish() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [this] { return waiting_.empty() && !busy_; });
}

void DurableBatch::discard() {
  std::vector<PendingCopy> left;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    left = std::exchange(waiting_, {});
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (PendingCopy& copy : left) closeAndRemove(copy);
}

void DurableBatch::settleLoop() {
  std::unique_lock<std::mutex> guard(mutex_);
  while (true) {
    changed_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    // Whatever waits by now goes together: the longer a settling takes, the more the next takes.
    std::vector<PendingCopy> copies = std::exchange(waiting_, {});
    JobContext& job = *job_;
    busy_ = true;
    changed_.notify_all();
    guard.unlock();
    try {
      for (const SettledCopy& copy : settleCopies(std::move(copies), job)) settled_(copy);
    } catch (...) {
      // A job given up on throws at its next progress write; nothing of it may escape here.
    }
    guard.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

std::vector<SettledCopy> settleCopies(std::vector<PendingCopy> copies, JobContext& job) {
  std::vector<SettledCopy> settled(copies.size());
  for (std::size_t index = 0; index < copies.size(); ++index)
    settled[index] = {copies[index].tag, copies[index].destination, {}};
  const auto fail = [&](std::size_t index, const Error& error) {
    settled[index].outcome = CopyOutcome{false, {}, error};
    closeAndRemove(copies[index]);
  };

  // 0. The copies whose read-back was still going: each must have matched, byte for byte. (A
  // stream ends for all its partial files at once, so failing one closes nothing still in use.)
  for (std::size_t index = 0; index < copies.size(); ++index) {
    PendingCopy& copy = copies[index];
    if (!copy.stream) continue;
    copy.stream->finishVerification();
    const StreamTargetResult result = copy.stream->result(copy.streamTarget);
    copy.stream.reset();
    try {
      if (result.failure) throw *result.failure;
      if (!result.matched) throw Error::tavrin("文件校验失败：" + copy.photo.name);
      dateAndShare(copy.partialFd, copy.sourceModified);
    } catch (const Error& error) {
      fail(index, error);
    }
  }

  // 1. Every partial file's bytes and date on the device (its date was set before).
  std::vector<int> flushErrors(copies.size(), 0);
  std::atomic<std::size_t> next{0};
  const auto flushSome = [&] {
    for (std::size_t index; (index = next++) < copies.size();)
      if (copies[index].partialFd >= 0 && ::fsync(copies[index].partialFd) != 0) flushErrors[index] = errno;
  };
  std::vector<std::thread> flushers;
  const std::size_t helpers = std::min(kFlushThreads, copies.size()) - (copies.empty() ? 0 : 1);
  for (std::size_t count = 0; count < helpers; ++count) flushers.emplace_back(flushSome);
  flushSome();
  for (std::thread& flusher : flushers) flusher.join();
  for (std::size_t index = 0; index < copies.size(); ++index) {
    PendingCopy& copy = copies[index];
    if (settled[index].outcome.failure) continue;
    // A close error of a written file can mean lost data.
    if (::close(std::exchange(copy.partialFd, -1)) != 0 && flushErrors[index] == 0) flushErrors[index] = errno;
    if (flushErrors[index] != 0) fail(index, Error::posix(flushErrors[index]));
  }

  // 2. Each to its final name; an identical file that appeared meanwhile is only named.
  std::vector<std::optional<std::string>> finalPaths(copies.size());
  std::map<std::string, std::vector<std::size_t>> folders;  // folder to flush → the copies named in it
  for (std::size_t index = 0; index < copies.size(); ++index) {
    PendingCopy& copy = copies[index];
    if (settled[index].outcome.failure) continue;
    PlacedCopy& placed = settled[index].outcome.placed;
    try {
      const DuplicateFound appeared = [&](const std::string& found, const std::optional<FileStamp>&,
                                          const std::string& foundDigest) {
        placed = {found, foundDigest, foundDigest != copy.sha256};
      };
      finalPaths[index] = chooseTarget(copy.photo, copy.into.root, copy.sha256, copy.into.folderName, appeared,
                                       copy.matchImageData, job);
      if (!finalPaths[index]) {
        closeAndRemove(copy);
        continue;
      }
      moveWithoutReplacing(copy.partial, *finalPaths[index]);
      copy.partial.clear();
      // The new name's folder, and the destination folder when the name went into a
      // sub-folder made for it.
      const std::string parent = parentPath(*finalPaths[index]);
      folders[parent].push_back(index);
      if (parent != copy.folder) folders[copy.folder].push_back(index);
    } catch (const Error& error) {
      fail(index, error);
    } catch (const JobStopped&) {
      fail(index, Error::tavrin(kStoppedText));
    }
  }

  // 3. Each folder once; a folder that cannot be flushed fails every copy named in it.
  for (const auto& [folder, named] : folders) {
    try {
      syncFolder(folder);
    } catch (const Error& error) {
      for (const std::size_t index : named)
        if (!settled[index].outcome.failure) settled[index].outcome = CopyOutcome{false, {}, error};
    }
  }

  // 4. Now the names are durable: the outcomes and the records.
  for (std::size_t index = 0; index < copies.size(); ++index) {
    PendingCopy& copy = copies[index];
    if (copy.lockFd >= 0) ::close(std::exchange(copy.lockFd, -1));
    CopyOutcome& outcome = settled[index].outcome;
    if (outcome.failure || !finalPaths[index]) continue;
    outcome.wrote = true;
    outcome.placed = {*finalPaths[index], copy.sha256};
    if (copy.sourceStamp && FileStamp::of(copy.photo.path) == copy.sourceStamp) {
      if (const auto finalStamp = FileStamp::of(*finalPaths[index])) {
        const CopyRecord record{*copy.sourceStamp, *finalPaths[index], *finalStamp, copy.sha256};
        remember(record, copy.recordFile);
        remember(record, copy.rootRecordFile);
      }
    }
  }
  return settled;
}

}  // namespace tavrin

/*
 * Builds an ext4 image of random photos, fills it through a writable mount, then attaches it again
 * read-only in direct-I/O mode. The device name found at that point serves both the read counter
 * and the teardown. A failed check or helper command here ends the process through fail().
 */
#include "bench/loop_card.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tavrin::bench {

namespace fs = std::filesystem;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "card_import_bench: %s\n", message.c_str());
  std::exit(1);
}

// A quote inside the text closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string commandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) fail("cannot run " + command);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (::pclose(pipe) != 0) fail("failed: " + command);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

void dropCaches() {
  // Only clean pages can be dropped, so dirty ones are written out first.
  runShell("sync");
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  // Without the flush the write would still sit in the stream's buffer, and a refusal by the
  // kernel would go unseen below.
  control.flush();
  if (!control) fail("the page cache cannot be dropped (run as root)");
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Needs at least one value; an even count averages the middle two, so 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

MountedCard::MountedCard(const std::string& work, const CardShape& shape) : mount_(work + "/card-" + shape.name) {
  const std::string image = work + "/" + shape.name + ".img";
  const std::size_t bytes = static_cast<std::size_t>(shape.count) * (shape.rawSize + shape.jpgSize);
  // A tenth more plus 256 leaves room for the filesystem's own data: 6600 MB of photos gives 7516.
  const std::size_t imageMB = bytes / kMB * 11 / 10 + 256;
  runShell("truncate -s " + std::to_string(imageMB) + "M " + shellQuoted(image) + " && mkfs.ext4 -q -F " +
           shellQuoted(image));
  fs::create_directories(mount_);
  // Filled through a writable loop device, then attached again as the card reader.
  runShell("mount -o loop " + shellQuoted(image) + " " + shellQuoted(mount_));
  std::uint64_t state = kRandomCardSeed;
  card_ = makeRandomCard(mount_, shape.count, shape.rawSize, shape.jpgSize, state);
  runShell("umount " + shellQuoted(mount_));
  device_ = commandOutput("losetup -f --show --direct-io=on -r " + shellQuoted(image));
  runShell("mount -o ro " + shellQuoted(device_) + " " + shellQuoted(mount_));
  // Asks the kernel which mode the device really got.
  const std::string direct = commandOutput("cat /sys/block/" + fs::path(device_).filename().string() + "/loop/dio");
  if (direct != "1") fail(device_ + " is not in direct-I/O mode");
}

MountedCard::~MountedCard() {
  // Unmounted first, as the mount still uses the device.
  std::system(("umount " + shellQuoted(mount_)).c_str());
  std::system(("losetup -d " + shellQuoted(device_)).c_str());
}

std::int64_t MountedCard::bytesRead() const {
  std::ifstream stat("/sys/block/" + fs::path(device_).filename().string() + "/stat");
  std::int64_t reads = 0, merged = 0, sectors = 0;
  stat >> reads >> merged >> sectors;
  // The kernel counts 512-byte sectors here, whatever the device's block size.
  return sectors * 512;
}

void waitForSound(DriverProcess& driver, const std::string& id) {
  // The time limit applies to each line, not the whole job.
  while (const auto line = driver.readLine(std::chrono::minutes(10))) {
    const Json parsed = Json::parse(*line);
    if (parsed.value("event", "") == "sound" && parsed.value("id", "") == id) return;
  }
  fail("the job " + id + " did not end");
}
}  // namespace tavrin::bench

// The decode check's cost, beside the decoding libraries alone and beside the copy it runs with.
//
//   build/bench/decode_check_bench WORK_FOLDER [SCALE]
//
// Uses the camera fixtures ($TAVRIN_FIXTURES or the configured folder). Reports:
//   1. the check's cost per photo for every JPEG and RAW fixture, by format (the better of
//      three runs, the file in the page cache);
//   2. a card of whole fixture photos (SCALE × 20 copies each of five camera JPEGs, a CRW and a
//      NEF, the whole RAWs of the fixtures that the import takes) checked by the job's DecodeChecker beside a plain
//      loop that makes the same library calls (libjpeg's eighth-size decode, LibRaw's unpack and its preview), both at
//      the checker's priority, pinned first to processor 0 and then to processor 1: the
//      check's time over the loop's;
//   3. import jobs of that card (each copy's bytes made its own, so every photo is decoded) with the check off and on
//   (four alternating rounds, the better
//      of each): the copying's pace (MB/s until the last photo is copied and verified) with
//      the check on over its pace with it off, and the job's whole time with the check.
// WORK_FOLDER is emptied at the end.
#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/background_priority.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/engine.h"
#include "engine/image/decode_check.h"
#include "engine/import/decode_checker.h"
#include "tests/support/fixtures.h"

// After the standard headers: libjpeg's needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
#include <libraw/libraw.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using namespace tavrin::bench;

// Read as the check reads a copy: one read of the whole file.
std::string readAll(const std::string& path) {
  const tavrin::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return tavrin::readFileBytes(file.get());
}

// The libraries alone: libjpeg's eighth-size decode of the image (as the check makes it) ...
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
};

void decodeJpegPlainly(std::string_view bytes) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(common->err)->exit, 1);
  };
  errors.manager.emit_message = [](j_common_ptr, int) {};
  if (setjmp(errors.exit) != 0) {
    jpeg_destroy_decompress(&info);
    return;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
    info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

// ... and LibRaw's unpack of the sensor data with its JPEG preview decoded.
void decodeRawPlainly(std::string_view bytes) {
  auto processor = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  if (processor->open_buffer(const_cast<char*>(bytes.data()), bytes.size()) != LIBRAW_SUCCESS) return;
  if (processor->unpack() != LIBRAW_SUCCESS) return;
  if (processor->unpack_thumb() != LIBRAW_SUCCESS) return;
  const libraw_thumbnail_t& thumbnail = processor->imgdata.thumbnail;
  if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG && thumbnail.thumb != nullptr)
    decodeJpegPlainly(std::string_view(thumbnail.thumb, thumbnail.tlength));
}

void decodePlainly(const std::string& path) {
  const std::string bytes = readAll(path);
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8)
    decodeJpegPlainly(bytes);
  else
    decodeRawPlainly(bytes);
}

const char* outcomeName(tavrin::DecodeCheck::Outcome outcome) {
  using Outcome = tavrin::DecodeCheck::Outcome;
  return outcome == Outcome::whole ? "whole" : outcome == Outcome::damaged ? "damaged" : "not checked";
}

void costPerPhoto(const std::string& fixtures) {
  std::printf("cost per photo (better of 3, file cached):\n");
  std::map<std::string, std::vector<fs::path>> byFormat;
  for (const char* folder : {"jpg", "raw"})
    for (const auto& entry : fs::directory_iterator(fixtures + "/" + folder)) {
      const std::string extension = tavrin::lowercaseExtension(entry.path().filename().string());
      byFormat[tavrin::isJpgExtension(extension) || extension == "mpo" ? "jpeg" : extension].push_back(entry.path());
    }
  for (auto& [format, paths] : byFormat) {
    std::sort(paths.begin(), paths.end());
    double total = 0;
    for (const fs::path& path : paths) {
      double best = 1e9;
      tavrin::DecodeCheck check;
      for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        check = tavrin::checkPhotoDecodes(path);
        best = std::min(best, secondsSince(start));
      }
      total += best;
      if (format != "jpeg")
        std::printf("  %-5s %-62s %8.1f KB %8.2f ms  %s %s\n", format.c_str(), path.filename().c_str(),
                    static_cast<double>(fs::file_size(path)) / 1000, best * 1000, outcomeName(check.outcome),
                    check.reason.c_str());
    }
    std::printf("  %-5s %3zu files, %8.2f ms per photo on average\n", format.c_str(), paths.size(),
                total * 1000 / static_cast<double>(paths.size()));
  }
}

// Every copy of a fixture gets bytes of its own, so that the results the check keeps by
// digest do not spare it a decode: a trailer after a JPEG's end or a NEF's data, one
// quantisation value of the CRW's preview (where its JPEG tables begin), changed.
void writeUniqueCopy(std::string bytes, int copy, const std::string& path) {
  if (bytes.compare(6, 8, "HEAPCCDR") == 0) {
    const std::size_t tables = bytes.find("\xFF\xD8\xFF\xDB", 0x300000);
    if (tables == std::string::npos) std::exit(3);
    bytes[tables + 7 + static_cast<std::size_t>(copy % 60)] += 1;
  } else {
    bytes += "copy " + std::to_string(copy);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Card {
  std::vector<std::string> paths;
  std::vector<tavrin::Photo> photos;
  double megabytes = 0;
};

Card makeCard(const std::string& fixtures, const std::string& root, int copies) {
  const std::vector<std::string> sources = {"jpg/canon-dslr.jpg",    "jpg/Canon EOS 1000D.jpg", "jpg/photo_15.jpg",
                                            "jpg/42_IndexError.jpg", "jpg/photo_29.jpg",        "raw/CRW.CRW",
                                            "raw/sample.nef"};
  Card card;
  fs::create_directories(root + "/DCIM/100CANON");
  int number = 1000;
  for (int copy = 0; copy < copies; ++copy)
    for (const std::string& source : sources) {
      const std::string extension = tavrin::lowercaseExtension(source);
      const std::string name = "IMG_" + std::to_string(number++) + "." +
                               (tavrin::isJpgExtension(extension) ? std::string("JPG") : extension);
      const std::string path = root + "/DCIM/100CANON/" + name;
      writeUniqueCopy(readAll(fixtures + "/" + source), copy, path);
      tavrin::Photo photo;
      photo.path = path;
      photo.name = name;
      photo.kind = *tavrin::photoKind(name);
      photo.bytes = static_cast<std::int64_t>(fs::file_size(path));
      photo.sourceRoot = root;
      photo.relativePath = photo.kind + "/" + name;
      card.megabytes += static_cast<double>(photo.bytes) / kMB;
      card.paths.push_back(path);
      card.photos.push_back(std::move(photo));
    }
  return card;
}

void pinTo(int processor) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

void unpin() {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) CPU_SET(processor, &set);
  sched_setaffinity(0, sizeof set, &set);
}

double timePlainLoop(const Card& card) {
  double seconds = 0;
  std::thread([&] {
    tavrin::lowerThisThreadsPriority();
    const auto start = Clock::now();
    for (const std::string& path : card.paths) decodePlainly(path);
    seconds = secondsSince(start);
  }).join();
  return seconds;
}

double timeChecker(const std::string& work, const Card& card, int round) {
  // Fresh records each time, so every photo is decoded.
  tavrin::DecodeChecker checker(work + "/records-" + std::to_string(round));
  const auto start = Clock::now();
  for (const std::string& path : card.paths) checker.add(tavrin::lastComponent(path), path, path, "");
  const auto findings = checker.finish([] { return false; }, [](std::size_t, std::size_t) {});
  const double seconds = secondsSince(start);
  for (const auto& finding : findings)
    if (finding.check.outcome == tavrin::DecodeCheck::Outcome::damaged) {
      std::fprintf(stderr, "false alarm on %s: %s\n", finding.name.c_str(), finding.check.reason.c_str());
      std::exit(1);
    }
  return seconds;
}

void checkBesideLibraries(const std::string& work, const Card& card) {
  std::printf("card of %zu photos, %.0f MB: the check beside the libraries alone (better of 3):\n", card.paths.size(),
              card.megabytes);
  runShell("cat '" + work + "/card/DCIM/100CANON/'* >/dev/null");
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  for (int processor = 0; processor < std::min(2, processors); ++processor) {
    pinTo(processor);
    double plain = 1e9, checked = 1e9;
    for (int round = 0; round < 3; ++round) {
      plain = std::min(plain, timePlainLoop(card));
      checked = std::min(checked, timeChecker(work, card, processor * 10 + round));
    }
    std::printf("  processor %d: libraries alone %7.2f s (%6.1f ms/photo), decode check %7.2f s: %.3f x\n", processor,
                plain, plain * 1000 / static_cast<double>(card.paths.size()), checked, checked / plain);
  }
  unpin();
}

struct JobTimes {
  double copying = 0;  // until the last photo is copied and verified
  double whole = 0;    // until the job's end
};

JobTimes timeJob(const std::string& work, const Card& card, const std::string& tag, bool decodeCheck) {
  auto engine = std::make_shared<tavrin::Engine>(work + "/store-" + tag);
  tavrin::ImportRequest request;
  request.photos = card.photos;
  request.relativePaths = true;
  request.decodeCheck = decodeCheck;
  request.destination = work + "/imported-" + tag;
  fs::create_directories(request.destination);
  auto ended = std::make_shared<std::promise<tavrin::Progress>>();
  engine->setOnCompletion([ended](const tavrin::Progress& final) { ended->set_value(final); });
  runShell("cat '" + work + "/card/DCIM/100CANON/'* >/dev/null && sync");
  const auto start = Clock::now();
  engine->start(request);
  JobTimes times;
  auto future = ended->get_future();
  const auto total = static_cast<std::int64_t>(card.photos.size());
  while (future.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    if (times.copying == 0 && engine->status().done == total) times.copying = secondsSince(start);
  times.whole = secondsSince(start);
  if (times.copying == 0) times.copying = times.whole;
  const tavrin::Progress final = future.get();
  engine->setOnCompletion(nullptr);
  if (final.copied != total || !final.errors.empty()) {
    std::fprintf(stderr, "the job copied %lld of %lld photos%s%s\n", static_cast<long long>(final.copied),
                 static_cast<long long>(total), final.errors.empty() ? "" : ": ",
                 final.errors.empty() ? "" : final.errors.front().c_str());
    std::exit(1);
  }
  return times;
}

// Alternating rounds: the disk and the other work on the machine weigh on both alike.
constexpr int kJobRounds = 4;

void copyingBesideTheCheck(const std::string& work, const Card& card) {
  std::printf("import jobs of the card, the check off and on (better of %d):\n", kJobRounds);
  JobTimes off{1e9, 1e9}, on{1e9, 1e9};
  for (int round = 0; round < kJobRounds; ++round) {
    const JobTimes plain = timeJob(work, card, "off-" + std::to_string(round), false);
    const JobTimes checked = timeJob(work, card, "on-" + std::to_string(round), true);
    off = {std::min(off.copying, plain.copying), std::min(off.whole, plain.whole)};
    on = {std::min(on.copying, checked.copying), std::min(on.whole, checked.whole)};
  }
  std::printf("  check off: copying %6.2f s (%6.1f MB/s), whole job %6.2f s\n", off.copying,
              card.megabytes / off.copying, off.whole);
  std::printf("  check on:  copying %6.2f s (%6.1f MB/s), whole job %6.2f s\n", on.copying, card.megabytes / on.copying,
              on.whole);
  std::printf("  copying pace with the check on: %.3f x its pace with it off\n", off.copying / on.copying);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto [work, scale] = cardBenchArguments(argc, argv);
  const std::optional<std::string> fixtures = tavrin::testing::fixturesFolder();
  if (!fixtures) {
    std::fprintf(stderr, "camera fixtures not found (set TAVRIN_FIXTURES)\n");
    return 2;
  }
  costPerPhoto(*fixtures);
  const Card card = makeCard(*fixtures, work + "/card", std::max(1, static_cast<int>(20 * scale)));
  checkBesideLibraries(work, card);
  copyingBesideTheCheck(work, card);
  std::printf("%-36s %8.1f MB\n", "peak resident memory", peakResidentMB());
  fs::remove_all(work);
  return 0;
}

#include "engine/image/decode_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "engine/image/internal/decode_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using Outcome = DecodeCheck::Outcome;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string outcomeName(Outcome outcome) {
  return outcome == Outcome::whole ? "whole" : outcome == Outcome::damaged ? "damaged" : "not checked";
}

// Random bytes over `length` bytes from `at`, as a card or reader garbles a run of sectors.
std::string garbled(std::string bytes, std::size_t at, std::size_t length, unsigned seed = 7) {
  std::mt19937 random(seed);
  for (std::size_t i = at; i < at + length && i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
  return bytes;
}

// Where the coded data of a JPEG's first scan begins.
std::size_t scanStart(const std::string& jpeg) {
  std::size_t at = 2;
  while (at + 4 < jpeg.size()) {
    const unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length =
        std::size_t{static_cast<unsigned char>(jpeg[at + 2])} << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    at += 2 + length;
    if (marker == 0xDA) return at;
  }
  ADD_FAILURE() << "no scan";
  return 0;
}

// Whole camera files of every format the fixtures hold complete, by their MANIFEST notes.
const std::vector<std::string> kWholeJpegs = {"jpg/Canon_40D.jpg",
                                              "jpg/Canon EOS 1000D.jpg",
                                              "jpg/exiv2-bug876.jpg" /* progressive */,
                                              "jpg/frozenpond.mpo" /* two images */,
                                              "jpg/Panasonic Lumix DMC-LX7.jpg" /* MPF image at the end */,
                                              "jpg/photo_29.jpg" /* progressive */,
                                              "jpg/DSCN0010.jpg"};
const std::vector<std::string> kWholeRaws = {"raw/CRW.CRW", "raw/sample.nef", "raw/Hero8.GPR"};

TEST(DecodeCheck, EveryWholeFixturePasses) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // The files whose MANIFEST note says they were cut, stripped of their image data, or hold
  // corrupt coded data; every other photo of the fixtures is whole and must pass.
  const std::set<std::string> notWhole = {"jpg/ultrahdr.jpg",
                                          "odd/32d08f4a5eb10332506ebedbb9bc7257.jpg",
                                          "odd/corrupted.jpg",
                                          "odd/photo_44.jpg",
                                          "odd/photo_46.jpg",
                                          "odd/photo_58_header.raf",
                                          "odd/sample-truncated.nef",
                                          "odd/sample.arw",
                                          "odd/sample.cr2",
                                          "odd/sample.dng",
                                          "odd/sony_alpha_a7iii_raw_image.ARW",
                                          "odd/test_issue_1472.jpg",
                                          "odd/truncated.jpg",
                                          "odd/truncated_jpeg.jpg",
                                          "raw/Canon-R6-pruned.CR3",
                                          "raw/CanonRaw.cr3",
                                          "raw/CanonRaw.crw",
                                          "raw/FujiFilm.raf",
                                          "raw/IMG_1361.dng",
                                          "raw/Minolta.mrw",
                                          "raw/Nikon.nef",
                                          "raw/Panasonic.rw2",
                                          "raw/PhaseOne.iiq",
                                          "raw/exiv2-canon-powershot-s40.crw"};
  int whole = 0;
  for (const char* folder : {"jpg", "raw", "odd"}) {
    for (const auto& entry : std::filesystem::directory_iterator(fixtures + "/" + folder)) {
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      SCOPED_TRACE(name);
      const DecodeCheck check = checkPhotoDecodes(entry.path());
      if (notWhole.contains(name)) {
        EXPECT_EQ(outcomeName(check.outcome), "damaged");
      } else {
        EXPECT_NE(outcomeName(check.outcome), "damaged") << check.reason;
        whole += check.outcome == Outcome::whole;
      }
    }
  }
  EXPECT_GT(whole, 60);
}

// The damage a card or a reader does, made from whole fixtures: each case names the kinds
// the check must reveal in every format, and the ones only some formats let a decoder see.
TEST(DecodeCheck, DamagedFilesAreNamed) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  struct Case {
    std::string name;
    std::string file;
    std::function<std::string(const std::string&)> damage;
    Outcome expected;
  };
  std::vector<Case> cases;
  for (const std::string& file : kWholeJpegs) {
    for (const double fraction : {0.02, 0.3, 0.6, 0.97})
      cases.push_back({"cut at " + std::to_string(fraction), file,
                       [fraction](const std::string& bytes) { return bytes.substr(0, bytes.size() * fraction); },
                       Outcome::damaged});
    cases.push_back({"garbled coded data", file,
                     [](const std::string& bytes) {
                       const std::size_t scan = scanStart(bytes);
                       return garbled(bytes, scan + (bytes.size() - scan) / 3, 2048);
                     },
                     Outcome::damaged});
    cases.push_back({"zeros in the coded data", file,
                     [](const std::string& bytes) {
                       std::string made = bytes;
                       const std::size_t scan = scanStart(bytes);
                       const std::size_t at = scan + (bytes.size() - scan) / 4;
                       std::fill_n(made.begin() + static_cast<long>(at),
                                   std::min<std::size_t>(4096, bytes.size() - at - 2), '\0');
                       return made;
                     },
                     Outcome::damaged});
    cases.push_back({"its end zeroed, its size kept (a card that lost the last clusters)", file,
                     [](const std::string& bytes) {
                       std::string made = bytes;
                       std::fill(made.begin() + static_cast<long>(bytes.size() * 0.8), made.end(), '\0');
                       return made;
                     },
                     Outcome::damaged});
    cases.push_back({"a marker inside the coded data", file,
                     [](const std::string& bytes) {
                       std::string made = bytes;
                       const std::size_t at = scanStart(bytes) + 40;
                       made[at] = '\xFF';
                       made[at + 1] = '\xC4';
                       return made;
                     },
                     Outcome::damaged});
  }
  for (const std::string& file : kWholeRaws) {
    for (const double fraction : {0.01, 0.5, 0.9, 0.999})
      cases.push_back({"cut at " + std::to_string(fraction), file,
                       [fraction](const std::string& bytes) { return bytes.substr(0, bytes.size() * fraction); },
                       Outcome::damaged});
    cases.push_back({"its last byte cut", file,
                     [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 1); }, Outcome::damaged});
  }
  for (const char* name : {"IMG_0364.JPG", "IMG_0364.CR3", "DSC_0001.NEF", "_DSC0001.ARW"})
    cases.push_back({std::string("zeros named ") + name, "",
                     [](const std::string&) { return std::string(25'000'000 / 100, '\0'); }, Outcome::damaged});
  cases.push_back({"erased flash named a RAF", "", [](const std::string&) { return std::string(80'000, '\xFF'); },
                   Outcome::damaged});
  cases.push_back({"empty", "", [](const std::string&) { return std::string(); }, Outcome::damaged});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.name);
    const std::string bytes = c.file.empty() ? std::string() : readAll(fixtures + "/" + c.file);
    const std::string name = c.file.empty() ? c.name.substr(c.name.rfind(' ') + 1) : c.file;
    const DecodeCheck check = checkPhotoBytesDecode(name, c.damage(bytes));
    EXPECT_EQ(outcomeName(check.outcome), outcomeName(c.expected)) << check.reason;
    if (check.outcome == Outcome::damaged) {
      EXPECT_FALSE(check.reason.empty());
    }
  }
}

// A writer that pads its last scan with a few bytes before the end marker cost no image data;
// a run of bytes there is data the decoder did not expect.
TEST(DecodeCheck, AFewBytesBeforeTheEndMarkerAreNoDamage) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string jpeg = readAll(fixtures + "/jpg/Canon_40D.jpg");
  ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  const auto padded = [&](const std::string& pad) { return jpeg.substr(0, jpeg.size() - 2) + pad + "\xFF\xD9"; };
  EXPECT_EQ(outcomeName(checkPhotoBytesDecode("IMG_0001.JPG", padded(std::string(4, '\0'))).outcome), "whole");
  EXPECT_EQ(outcomeName(checkPhotoBytesDecode("IMG_0001.JPG", padded(std::string(4000, 'x'))).outcome), "damaged");
}

// A JPEG cut anywhere is cut short, whatever byte the cut falls on.
TEST(DecodeCheck, EveryCutOfAJpegIsNamed) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string bytes = readAll(fixtures + "/jpg/Canon_40D.jpg");
  for (std::size_t length = 0; length < bytes.size(); length += 13) {
    SCOPED_TRACE(length);
    EXPECT_EQ(outcomeName(checkPhotoBytesDecode("IMG_0001.JPG", bytes.substr(0, length)).outcome), "damaged");
  }
}

// The layout alone names a RAW cut anywhere (LibRaw, which is slower, is not needed for it).
TEST(DecodeCheck, EveryCutOfARawBreaksItsLayout) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  for (const std::string& file : kWholeRaws) {
    const std::string bytes = readAll(fixtures + "/" + file);
    EXPECT_EQ(rawLayoutDamage(bytes), std::nullopt) << file;
    for (std::size_t length = 0; length < bytes.size(); length += length < 65536 ? 61 : 40'009) {
      SCOPED_TRACE(file + " cut to " + std::to_string(length));
      EXPECT_NE(rawLayoutDamage(bytes.substr(0, length)), std::nullopt);
    }
  }
}

// Garbled sensor data: Canon's Huffman code (CRW) breaks where random bytes land, and LibRaw
// counts the data error; uncompressed data (this NEF) holds any bytes, zeros too, so nothing
// can see it there. The JPEG preview a RAW stores is decoded, so garbling it is seen.
TEST(DecodeCheck, GarbledRawDataIsSeenWhereTheFormatShowsIt) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string crw = readAll(fixtures + "/raw/CRW.CRW");
  const std::string nef = readAll(fixtures + "/raw/sample.nef");
  const std::size_t crwPreview = 3305054;  // where the 1440x960 JPEG preview of this CRW lies
  struct Case {
    std::string name;
    std::string file;
    std::string bytes;
    std::string expected;
  };
  std::vector<Case> cases;
  // Canon's decoder notices only bytes that break its code tables, so a run of garbage is seen
  // often, not always: of sixteen runs across the sensor data, twelve were named.
  int named = 0;
  for (int run = 0; run < 16; ++run) {
    const std::size_t at = 100'000 + run * 200'000;
    named += checkPhotoBytesDecode("CRW.CRW", garbled(crw, at, run % 2 ? 8192 : 512, run)).outcome == Outcome::damaged;
  }
  EXPECT_GE(named, 10) << named << " of 16 named (12 when this was written)";
  cases.push_back({"CRW preview", "CRW.CRW", garbled(crw, crwPreview + 60000, 4096), "damaged"});
  std::string zeroedEnd = crw;
  std::fill(zeroedEnd.begin() + static_cast<long>(crw.size() * 0.9), zeroedEnd.end(), '\0');
  cases.push_back({"CRW with its end zeroed, its size kept", "CRW.CRW", zeroedEnd, "damaged"});
  std::string zeroedNef = nef;
  std::fill(zeroedNef.begin() + static_cast<long>(nef.size() * 0.9), zeroedNef.end(), '\0');
  cases.push_back({"uncompressed NEF with its end zeroed, its size kept", "sample.nef", zeroedNef, "whole"});
  cases.push_back({"uncompressed NEF sensor data", "sample.nef", garbled(nef, nef.size() / 2, 8192), "whole"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeCheck check = checkPhotoBytesDecode(c.file, c.bytes);
    EXPECT_EQ(outcomeName(check.outcome), c.expected) << check.reason;
  }
}

// A TIFF-based RAW whose strip is a JPEG stream (CR2, DNG): garbling its coded data breaks the
// stream's byte stuffing, which the check reads without decoding.
std::string tiffWithJpegStrip(const std::string& strip) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto put16 = [&](unsigned v) { tiff.push_back(char(v & 0xFF)), tiff.push_back(char(v >> 8)); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const std::uint32_t stripAt = 8 + 2 + 3 * 12 + 4;
  put16(3);
  put16(0x103), put16(3), put32(1), put32(7);
  put16(0x111), put16(4), put32(1), put32(stripAt);
  put16(0x117), put16(4), put32(1), put32(static_cast<std::uint32_t>(strip.size()));
  put32(0);
  return tiff + strip;
}

TEST(DecodeCheck, JpegStripsOfTiffRawsKeepTheirStuffing) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string jpeg = readAll(fixtures + "/jpg/Canon_40D.jpg");
  EXPECT_EQ(rawLayoutDamage(tiffWithJpegStrip(jpeg)), std::nullopt);
  const std::size_t scan = scanStart(jpeg);
  EXPECT_NE(rawLayoutDamage(tiffWithJpegStrip(garbled(jpeg, scan + 500, 1024))), std::nullopt);
  EXPECT_NE(rawLayoutDamage(tiffWithJpegStrip(jpeg.substr(0, jpeg.size() - 2) + "\0\0")), std::nullopt) << "no EOI";
  const std::string whole = tiffWithJpegStrip(jpeg);
  EXPECT_EQ(rawLayoutDamage(whole.substr(0, whole.size() - 1)), "文件提前结束");
}

// The fuzz target's seeds, and every cut of each, through the layout and stuffing checks (under
// the sanitizers in the full test run): an answer for any bytes, no read outside them.
TEST(DecodeCheck, LayoutSeedCorpusReplays) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS_DIR "/raw_layout")) {
    const std::string bytes = readAll(entry.path());
    seeds += 1;
    for (std::size_t length = 0; length <= bytes.size(); length += 1 + length / 64) {
      (void)rawLayoutDamage(std::string_view(bytes).substr(0, length));
      (void)losslessJpegStreamDamage(std::string_view(bytes).substr(0, length));
    }
    // IIQ and MRW are left to LibRaw; the JPEG stands for a strip.
    const std::string extension = entry.path().extension().string();
    if (extension != ".iiq" && extension != ".mrw" && extension != ".jpg") {
      EXPECT_NE(rawLayoutDamage(bytes.substr(0, bytes.size() / 2)), std::nullopt) << entry.path() << " cut in half";
    }
  }
  EXPECT_GE(seeds, 10);
}

TEST(DecodeCheck, AFileThatCannotBeReadIsDamaged) {
  testing::TempFolder folder;
  const DecodeCheck check = checkPhotoDecodes(folder.path() + "/missing.CR3");
  EXPECT_EQ(outcomeName(check.outcome), "damaged");
  EXPECT_TRUE(check.readFailed);
  EXPECT_FALSE(check.reason.empty());
}

}  // namespace
}  // namespace tavrin

/*
 * Runs the metadata reader on small files made in temporary folders and compares the photo it
 * returns. The text helpers for date and camera are checked on their own first, then whole
 * readings, then files that yield no properties or no image. The cache tests measure behaviour by
 * how many times the image was opened: one means the file was read, zero means a stored record was
 * served. They prime the cache with a first read, change something, and count again.
 */
#include "engine/scan/photo_metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/raw_extensions.h"
#include "engine/image/image_file.h"
#include "engine/records/file_stamp.h"
#include "engine/records/record_store.h"
#include "engine/records/scan_record.h"
#include "tests/support/sample_image.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::sidecarPacket;
using testing::TempFolder;
using testing::writeSampleJpeg;

// Stands in for the folder walk: sets the fields that come from the path and leaves date, camera
// and tags for the reader to fill in. `kind` matters because it decides the status when the image
// gives no properties.
Photo walked(const std::string& path, const std::string& kind = "JPG") {
  Photo photo;
  photo.path = path;
  photo.name = lastComponent(path);
  photo.kind = kind;
  photo.sourceRoot = parentPath(path);
  return photo;
}

// Reads the photo and answers how many times the image was opened.
std::uint64_t opensFor(const std::string& path, bool tags, const std::string& cacheStore, Photo* result = nullptr) {
  // The count is a difference between two readings of one counter, so an image opened by anything
  // else in between would be counted too.
  const std::uint64_t before = imageOpenCount();
  const Photo photo = readPhotoMetadata(walked(path), tags, cacheStore);
  if (result != nullptr) *result = photo;
  return imageOpenCount() - before;
}

// Moves the file's modification time, as a re-save or a touch would.
void touch(const std::string& path) {
  // The file must exist, since its stamp is dereferenced unchecked.
  const FileStamp before = *FileStamp::of(path);
  // The first entry leaves the access time alone; the second moves the modification time ten
  // seconds on from the stored one, so the stamp differs without any waiting.
  const timespec times[2] = {{0, UTIME_OMIT}, {before.modified + 10, 0}};
  // A failed assertion ends only this helper, not the calling test, but it still marks the test as
  // failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(PhotoMetadata, CaptureDateFromExif) {
  // Only the first ten characters have to form a date. "2024:05:01xyz" passes with its tail
  // untouched, "2024:05:0" is one character short, and "2024:5:1 08:00:00" fails because its first
  // ten characters, "2024:5:1 0", are not a full date. February 29 passes in 2024 and fails in
  // 2023.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"2023:12:31 23:59:59", "2023-12-31 23:59:59"},
      {"2024:05:01 14:03:22", "2024-05-01 14:03:22"},
      {"2024:05:01", "2024-05-01"},
      {"2024:02:29 08:00:00", "2024-02-29 08:00:00"},
      {"2024:05:01xyz", "2024-05-01xyz"},
      {"0000:00:00 00:00:00", ""},
      {"2023:02:29 08:00:00", ""},
      {"2023:13:01 08:00:00", ""},
      {"    :  :     :  :  ", ""},
      {"2024:05:0", ""},
      {"2024:5:1 08:00:00", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& [exif, expected] : cases) {
    SCOPED_TRACE(exif.value_or("(absent)"));
    EXPECT_EQ(captureDateText(exif), expected);
  }
}

TEST(PhotoMetadata, CameraJoinsModelAndSerial) {
  EXPECT_EQ(cameraText("Canon EOS R6", "093022004357"), "Canon EOS R6 · 093022004357");
  EXPECT_EQ(cameraText("NIKON D1 ", std::nullopt), "NIKON D1 ") << "used as stored";
  EXPECT_EQ(cameraText(std::nullopt, "123"), "123");
  EXPECT_EQ(cameraText(std::nullopt, std::nullopt), "");
}

TEST(PhotoMetadata, ReadsDateCameraAndTags) {
  TempFolder temp;
  const std::string path = temp.at("IMG_0001.jpg");
  // Rating and label are both embedded, while the sidecar written next holds only a rating. The
  // expected 5 and "Green" therefore show the two sources merged within one photo.
  writeSampleJpeg(path, {{"Exif.Photo.DateTimeOriginal", "2023:12:31 23:59:59"},
                         {"Exif.Image.Model", "Canon EOS R6"},
                         {"Exif.Photo.BodySerialNumber", "093022004357"},
                         {"Xmp.xmp.Rating", "3"},
                         {"Xmp.xmp.Label", "Green"}});
  temp.write("IMG_0001.xmp", sidecarPacket({{"xmp:Rating", "5"}}));

  const Photo withTags = readPhotoMetadata(walked(path), true, temp.at("cache"));
  EXPECT_EQ(withTags.date, "2023-12-31 23:59:59");
  EXPECT_EQ(withTags.camera, "Canon EOS R6 · 093022004357");
  EXPECT_EQ(withTags.rating, 5);
  EXPECT_EQ(withTags.colorLabel, "Green");
  EXPECT_EQ(withTags.tagReadStatus, "read");
  EXPECT_EQ(withTags.tagReadMessage, std::nullopt);
  EXPECT_EQ(withTags.sourceRoot, temp.path()) << "walk fields stay";

  // Uses the same cache folder as the read with tags just before. The tag fields must still come
  // back absent, so the record stored by that read must not leak into this one.
  const Photo withoutTags = readPhotoMetadata(walked(path), false, temp.at("cache"));
  EXPECT_EQ(withoutTags.date, "2023-12-31 23:59:59");
  EXPECT_FALSE(withoutTags.rating || withoutTags.colorLabel || withoutTags.tagReadStatus || withoutTags.tagReadMessage);
}

// Files the image layer cannot read, or reads without properties: the status rules.
TEST(PhotoMetadata, StatusWhenTheImageGivesNoProperties) {
  // The length is passed explicitly because the text contains NUL bytes, at which a plain C string
  // would end: 6 + 6 + 8 + 2 = 22. The literal is split before "Exif" because E is a hex digit and
  // would otherwise be taken into the escape in front of it.
  const std::string brokenExif = std::string(
      "\xFF\xD8\xFF\xE1\x00\x10"
      "Exif\0\0"
      "XXXXXXXX"
      "\xFF\xD9",
      22);
  // An absent `sidecar` means no file is written, while an empty packet is a sidecar without tags.
  // The two lead to different statuses.
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::optional<std::string> sidecar;
    std::optional<std::string> label;
    std::string status;
    std::optional<std::string> message;
  };
  // The first and third cases differ only in the empty sidecar: without it the RAW message
  // explains the missing tags, with it the status is a plain "none". A sidecar that gives a label
  // or a refused rating likewise decides the status, ahead of any message about the image format.
  const Case cases[] = {
      {"undecodable RAW", "IMG_0001.CR3", "not a raw file", std::nullopt, std::nullopt, "unsupported",
       "当前 RAW 格式无法读取标准 XMP 标签"},
      {"undecodable RAW with a labelled sidecar", "IMG_0001.CR3", "not a raw file",
       sidecarPacket({{"xmp:Label", "Red"}}), "Red", "read", std::nullopt},
      {"undecodable RAW with an empty sidecar", "IMG_0001.CR3", "not a raw file", sidecarPacket({}), std::nullopt,
       "none", std::nullopt},
      {"JPG that is no image", "IMG_0001.jpg", "not a jpeg", std::nullopt, std::nullopt, "unreadable",
       "无法读取图像文件"},
      {"JPG whose metadata cannot be read", "IMG_0001.jpg", brokenExif, std::nullopt, std::nullopt, "unsupported",
       "当前图像格式无法读取标准 XMP 标签"},
      {"JPG whose metadata cannot be read, refused sidecar rating", "IMG_0001.jpg", brokenExif,
       sidecarPacket({{"xmp:Rating", "9"}}), std::nullopt, "unsupported", "XMP 星级值无法识别：9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because the cases reuse the same file names and a sidecar from
    // an earlier one would change the result.
    TempFolder temp;
    const std::string path = temp.write(c.file, c.bytes);
    if (c.sidecar) temp.write("IMG_0001.xmp", *c.sidecar);
    // The kind is worked out from the file name here, as there is no real walk to set it.
    const Photo photo =
        readPhotoMetadata(walked(path, lowercaseExtension(c.file) == "cr3" ? "RAW" : "JPG"), true, temp.at("cache"));
    EXPECT_EQ(photo.date, "");
    EXPECT_EQ(photo.camera, "");
    // Holds for the whole table: no case supplies an acceptable rating, and the 9 in the last one
    // is refused.
    EXPECT_EQ(photo.rating, std::nullopt);
    EXPECT_EQ(photo.colorLabel, c.label);
    EXPECT_EQ(photo.tagReadStatus, c.status);
    EXPECT_EQ(photo.tagReadMessage, c.message);
    // Never cached: the next read opens the file again.
    EXPECT_EQ(opensFor(path, true, temp.at("cache")), 1u);
  }
}

// Files that hold no image, only a few bytes (a card's leftovers, a copy cut short, a
// format's signature and nothing after it): the image itself cannot be read, whatever library
// takes the bytes for its format.
TEST(PhotoMetadata, FilesThatHoldNoImageAreUnreadable) {
  const std::string raw = "当前 RAW 格式无法读取标准 XMP 标签";
  const std::string unreadable = "无法读取图像文件";
  // Texts with NUL bytes carry their length, since otherwise they would be cut at the first NUL.
  // Where a literal is split after an escape, the next letter is a hex digit that would otherwise
  // join it.
  const std::pair<const char*, std::string> cases[] = {
      {"IMG_0001.JPG", ""},
      {"IMG_0001.JPG", "x"},
      {"IMG_0001.JPG", std::string("\xFF\xD8", 2)},
      {"IMG_0001.JPG", std::string("\xFF\xD8\xFF", 3)},
      {"IMG_0001.JPG", std::string("\xFF\xD8\xFF\xD9", 4)},
      {"IMG_0001.JPG", std::string("II*\0\x08\0\0\0", 8)},
      {"IMG_0001.HEIC", std::string("\0\0\0\x18"
                                    "ftypheic\0\0\0\0",
                                    16)},
      {"IMG_0001.JPG", std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\xFF\xD9", 14)},
      {"IMG_0001.RAF", std::string("\xFF\xD8\xFF\xD9", 4)},
      {"IMG_0001.RW2", std::string("\xFF\xD8\xFF\xD9", 4)},
      {"IMG_0001.CRW", std::string("\xFF\xD8", 2)},
      {"IMG_0001.RAF", "FUJIFILMCCD-RAW 0201"},
      {"IMG_0001.RW2", std::string("IIU\0\x08\0\0\0", 8)},
      {"IMG_0001.CRW", std::string("II\x1a\0\0\0HEAPCCDR", 14)},
      {"IMG_0001.NEF", std::string("MM\0*\0\0\0\x08", 8)},
      {"IMG_0001.CR3", std::string("\0\0\0\x18"
                                   "ftypcrx \0\0\0\0",
                                   16)},
      {"IMG_0001.ARW", "abc"},
  };
  for (const auto& [name, bytes] : cases) {
    // A name without a known kind is treated as "JPG", so it expects the "unreadable" outcome.
    const std::string kind = photoKind(name).value_or("JPG");
    SCOPED_TRACE(std::string(name) + " of " + std::to_string(bytes.size()) + " bytes");
    TempFolder temp;
    const std::string path = temp.write(name, bytes);
    const Photo photo = readPhotoMetadata(walked(path, kind), true, temp.at("cache"));
    EXPECT_EQ(photo.date, "");
    EXPECT_EQ(photo.camera, "");
    // With no sidecar in the folder, the kind alone decides between the two outcomes. A RAW file
    // is reported as unsupported whether or not it could be opened; the others must reach the last
    // branch, which requires that no image or no image type was found.
    EXPECT_EQ(photo.tagReadStatus, kind == "RAW" ? "unsupported" : "unreadable");
    EXPECT_EQ(photo.tagReadMessage, kind == "RAW" ? raw : unreadable);
  }
}

// Works on one cache entry in three stages: filled by a real read, overwritten with a planted
// record, then damaged. The planted values differ from those in the file, so the result shows
// which source was used.
TEST(PhotoMetadata, UnchangedPhotoIsServedFromTheCache) {
  TempFolder temp;
  const std::string path = temp.at("IMG_0001.jpg");
  writeSampleJpeg(path, {{"Exif.Image.Model", "X-T4"}, {"Xmp.xmp.Rating", "2"}});
  const std::string cache = temp.at("cache");
  Photo first, second;
  EXPECT_EQ(opensFor(path, true, cache, &first), 1u);
  EXPECT_EQ(opensFor(path, true, cache, &second), 0u) << "a cache hit does not open the image";
  // Compares the whole photo, so a field that is lost or altered on its way through the cache
  // entry fails here.
  EXPECT_EQ(first, second);

  // The entry is what the cache serves, field for field: plant one and it comes back as stored.
  ScanRecord planted{
      *FileStamp::of(path), "2000-01-01 00:00:00", "planted", std::nullopt, std::nullopt, "Purple", "read",
      std::nullopt};
  // Written to the path the reader itself will look up, with the photo's current stamp and no
  // sidecar stamp, matching a photo without a sidecar. If either stamp differed, the record would
  // be passed over and the image opened.
  remember(planted, cacheURL(cache, kScanTagsCacheKind, {path}));
  Photo served;
  EXPECT_EQ(opensFor(path, true, cache, &served), 0u);
  EXPECT_EQ(served.camera, "planted");
  // The file itself says 2, so a reader that filled gaps in the record from the image would fail
  // here.
  EXPECT_EQ(served.rating, std::nullopt) << "absent stays absent";
  EXPECT_EQ(served.colorLabel, "Purple");

  // A damaged entry counts as none and is replaced.
  temp.write(
      "cache/" + std::string(kScanTagsCacheKind) + "/" + lastComponent(cacheURL(cache, kScanTagsCacheKind, {path})),
      "{\"stamp\":");
  // The damaged text costs one opening, and the camera is the file's own again.
  EXPECT_EQ(opensFor(path, true, cache, &served), 1u);
  EXPECT_EQ(served.camera, "X-T4");
  // Zero openings prove that the previous read wrote a usable entry over the damaged one.
  EXPECT_EQ(opensFor(path, true, cache), 0u);
}

TEST(PhotoMetadata, ChangesToThePhotoOrItsSidecarInvalidate) {
  // IMG_0001.jpg starts without a sidecar, IMG_0003.jpg with one.
  struct Case {
    // The two flags say whether the image must be opened again after `change`, for a read with
    // tags and for one without.
    const char* name;
    const char* photo;
    std::function<void(TempFolder&)> change;
    bool readAgainWithTags;
    bool readAgainWithoutTags;
  };
  // A change to the photo outdates both caches, while a change to the sidecar outdates only the
  // one with tags, because records without tags do not compare sidecar stamps. The "nothing" case
  // guards against a cache that never hits, which would satisfy the other rows' expectations of a
  // new read.
  const Case cases[] = {
      {"photo touched", "IMG_0001.jpg", [](TempFolder& t) { touch(t.at("IMG_0001.jpg")); }, true, true},
      {"photo rewritten", "IMG_0001.jpg",
       [](TempFolder& t) {
         // Replaces the file at the same path with another camera model, so that the content
         // changes as well as the time.
         writeSampleJpeg(t.at("IMG_0001.jpg"), {{"Exif.Image.Model", "B"}});
       },
       true, true},
      {"sidecar added", "IMG_0001.jpg", [](TempFolder& t) { t.write("IMG_0001.xmp", sidecarPacket({})); }, true, false},
      {"sidecar touched", "IMG_0003.jpg", [](TempFolder& t) { touch(t.at("IMG_0003.xmp")); }, true, false},
      {"sidecar changed", "IMG_0003.jpg",
       [](TempFolder& t) {
         t.write("IMG_0003.xmp", sidecarPacket({{"xmp:Rating", "1"}}));
       },
       true, false},
      {"sidecar removed", "IMG_0003.jpg", [](TempFolder& t) { ::unlink(t.at("IMG_0003.xmp").c_str()); }, true, false},
      {"nothing", "IMG_0003.jpg", [](TempFolder&) {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    // Both photos are made for each case, though a case reads only the one it names.
    writeSampleJpeg(temp.at("IMG_0001.jpg"), {{"Exif.Image.Model", "A"}});
    writeSampleJpeg(temp.at("IMG_0003.jpg"), {{"Exif.Image.Model", "A"}});
    temp.write("IMG_0003.xmp", sidecarPacket({{"xmp:Rating", "4"}}));
    const std::string cache = temp.at("cache");
    const std::string photo = temp.at(c.photo);
    // Fills both caches before the change. Without these two reads, an opening afterwards could
    // simply mean that the entry had never existed.
    EXPECT_EQ(opensFor(photo, true, cache), 1u);
    EXPECT_EQ(opensFor(photo, false, cache), 1u) << "the kinds are separate caches";
    c.change(temp);
    EXPECT_EQ(opensFor(photo, true, cache), c.readAgainWithTags ? 1u : 0u);
    // Still needs its own opening after a photo change, although the read with tags has just
    // opened the image: that read renewed only the entry of its own kind.
    EXPECT_EQ(opensFor(photo, false, cache), c.readAgainWithoutTags ? 1u : 0u);
    // Also shows that the new record was stored with the stamps as they are after the change; one
    // with outdated stamps would be refused again.
    EXPECT_EQ(opensFor(photo, true, cache), 0u) << "the new entry is used";
  }
}

TEST(PhotoMetadata, UnwritableCacheOnlyCostsARereading) {
  TempFolder temp;
  const std::string path = temp.at("IMG_0001.jpg");
  writeSampleJpeg(path, {{"Exif.Image.Model", "A"}});
  // A plain file at this path means that no entry can be created below it, whatever permissions
  // the test runs with.
  temp.write("cache", "a file where the cache folder should be");
  Photo photo;
  EXPECT_EQ(opensFor(path, true, temp.at("cache"), &photo), 1u);
  // The values come from the image and do not depend on whether the record could be stored.
  EXPECT_EQ(photo.camera, "A");
  // The second read opens the image again because nothing was kept on disk and this overload
  // passes no records in memory.
  EXPECT_EQ(opensFor(path, true, temp.at("cache")), 1u);
}

}  // namespace
}  // namespace tavrin

/*
 * Runs the search against a fake image whose encoded size is a simple formula, so the right answer
 * can be computed by hand. The fake logs each render and each encode, and the tests check those
 * logs as well as the result, because avoiding needless encodings is part of what the search
 * promises.
 */
#include "engine/export/jpeg_size_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/error.h"

namespace tavrin {
namespace {

// A stand-in encoder whose output grows with the pixel count and the quality, as a JPEG's does.
struct FakeImage {
  // The current edge: `render` overwrites it and `encode` reads it, as the search expects of its
  // callbacks.
  std::int64_t longEdge;
  std::vector<std::int64_t> rendered;
  std::vector<int> encoded;

  // The callbacks hold `this`, so the image must outlive the search made from it.
  JpegSizeSearch search(double quality, std::int64_t limit) {
    JpegSizeSearch made;
    made.longEdge = longEdge;
    made.quality = quality;
    made.limit = limit;
    made.name = "IMG_0001.CR3";
    made.render = [this](std::int64_t edge) {
      rendered.push_back(edge);
      longEdge = edge;
    };
    made.encode = [this](int quality) {
      encoded.push_back(quality);
      // Integer steps: edge 1000 at quality 70 gives 100000 × 70 / 100 = 70000 bytes.
      return std::string(static_cast<std::size_t>(longEdge * longEdge / 10 * quality / 100), 'j');
    };
    return made;
  }
};

// At quality 90 the image takes 377487 bytes, well under the second limit.
TEST(JpegSizeSearch, NoLimitOrALimitMetAtOnceCostsOneEncoding) {
  for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{10'000'000}}) {
    FakeImage image{2048, {}, {}};
    EXPECT_EQ(fitJpeg(image.search(0.9, limit)).size(), 2048u * 2048 / 10 * 90 / 100);
    EXPECT_EQ(image.encoded, std::vector<int>{90});
    EXPECT_TRUE(image.rendered.empty());
  }
}

// The first middle, 0.65, fits; 0.7125 becomes 71 and does not, so the steps close in on 70.
TEST(JpegSizeSearch, QualityBisectionFindsTheBestFittingQualityWithoutRepeats) {
  FakeImage image{1000, {}, {}};
  const std::int64_t limit = 1000 * 1000 / 10 * 70 / 100;  // quality 70 fits exactly, 71 does not
  const std::string result = fitJpeg(image.search(0.9, limit));
  EXPECT_EQ(result.size(), static_cast<std::size_t>(limit));
  EXPECT_TRUE(image.rendered.empty());
  ASSERT_GE(image.encoded.size(), 3u);
  EXPECT_EQ(image.encoded[0], 90);
  EXPECT_EQ(image.encoded[1], 40);
  // The top and lowest qualities, then at most one encoding per bisection step.
  EXPECT_LE(image.encoded.size(), 2u + 12u);
  std::vector<int> sorted = image.encoded;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a quality was encoded twice";
}

// The first shrink gives an edge of 779, which takes 24273 bytes at quality 40 and so already
// fits.
TEST(JpegSizeSearch, ShrinksByTheFactorThenBisectsAtTheFirstFittingSize) {
  FakeImage image{2048, {}, {}};
  const std::int64_t limit = 30'000;
  const std::string result = fitJpeg(image.search(0.9, limit));
  EXPECT_LE(result.size(), static_cast<std::size_t>(limit));
  // 2048² / 10 × 0.4 = 167772 bytes at 0.4: factor min(0.9 × √(30000 / 167772), 0.85) = 0.3806.
  ASSERT_FALSE(image.rendered.empty());
  EXPECT_EQ(image.rendered[0], static_cast<std::int64_t>(2048 * std::min(0.9 * std::sqrt(30000.0 / 167772), 0.85)));
  for (std::size_t i = 1; i < image.rendered.size(); ++i)
    EXPECT_LE(image.rendered[i], image.rendered[i - 1] * 85 / 100);
}

// The computed edge, about 142, is raised to 320. That still needs 4096 bytes at quality 40, so
// the search gives up.
TEST(JpegSizeSearch, ATinyLimitFailsAfterTheLongEdgeReached320) {
  FakeImage image{6000, {}, {}};
  try {
    fitJpeg(image.search(0.9, 1000));
    ADD_FAILURE() << "a 1000-byte limit was met";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "无法在所选大小内生成有效 JPG：IMG_0001.CR3");
  }
  ASSERT_FALSE(image.rendered.empty());
  EXPECT_EQ(image.rendered.back(), 320);
  EXPECT_EQ(image.encoded.back(), 40);
}

// An edge of 200 is already under the floor: the search fails after trying both ends of the
// quality range.
TEST(JpegSizeSearch, AnImageBelow321FailsWithoutShrinking) {
  FakeImage image{200, {}, {}};
  EXPECT_THROW(fitJpeg(image.search(0.9, 100)), Error);
  EXPECT_TRUE(image.rendered.empty());
  EXPECT_EQ(image.encoded, (std::vector<int>{90, 40}));
}

// The top quality is itself 40 here, so the first encoding also serves as the lowest one.
TEST(JpegSizeSearch, QualityFloorIsNotEncodedTwice) {
  FakeImage image{1000, {}, {}};
  EXPECT_THROW(fitJpeg(image.search(0.4, 1)), Error);
  // 40 once per size: the first size and each shrink step.
  EXPECT_EQ(image.encoded.size(), image.rendered.size() + 1);
}

}  // namespace
}  // namespace tavrin

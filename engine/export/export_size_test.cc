/*
 * Checks the size arithmetic with tables of options, source sizes and expected results. A helper
 * builds the options for each row, and the row's name is attached to a failure. Refusals are
 * compared by their full message, and the expected width and height are checked separately.
 */
#include "engine/export/export_size.h"

#include <gtest/gtest.h>

#include "engine/base/error.h"

namespace tavrin {
namespace {

// A side left out stays absent, which differs from a side of 0: the refusal table uses both.
ExportOptions mode(std::optional<std::string> sizeMode, std::int64_t maxEdge, std::optional<std::int64_t> maxWidth = {},
                   std::optional<std::int64_t> maxHeight = {}) {
  ExportOptions options;
  options.format = "jpeg";
  options.sizeMode = std::move(sizeMode);
  options.maxEdge = maxEdge;
  options.maxWidth = maxWidth;
  options.maxHeight = maxHeight;
  return options;
}

// Rows where the source and display sizes differ show that the box follows the display. In the
// 30000×1 row the requested short edge of 1 equals the source's, so the long edge is returned
// unscaled. The 7×3 row gives 7 × 1 / 3, rounded down to 2.
TEST(ExportSize, LongEdgeOfEachModeOnTheDisplaySize) {
  struct Case {
    const char* name;
    ExportOptions options;
    std::int64_t width, height, displayWidth, displayHeight, expected;
  } cases[] = {
      {"absent mode, no edge: original", mode(std::nullopt, 0), 6000, 4000, 6000, 4000, 6000},
      {"absent mode with an edge: longEdge", mode(std::nullopt, 2048), 6000, 4000, 6000, 4000, 2048},
      {"longEdge", mode("longEdge", 2048), 6000, 4000, 6000, 4000, 2048},
      {"longEdge never enlarges", mode("longEdge", 2048), 1600, 1200, 1600, 1200, 1600},
      {"shortEdge 1080 of 6000x4000", mode("shortEdge", 1080), 6000, 4000, 6000, 4000, 1620},
      {"shortEdge above the short edge", mode("shortEdge", 5000), 6000, 4000, 6000, 4000, 6000},
      {"shortEdge never below 1", mode("shortEdge", 1), 30000, 1, 30000, 1, 30000},
      {"shortEdge rounds down", mode("shortEdge", 1), 7, 3, 7, 3, 2},
      {"bounds on a turned photo", mode("bounds", 0, 1000, 800), 6000, 4000, 4000, 6000, 800},
      {"bounds on an upright photo", mode("bounds", 0, 1000, 800), 6000, 4000, 6000, 4000, 1000},
      {"bounds larger than the photo", mode("bounds", 0, 9000, 9000), 6000, 4000, 6000, 4000, 6000},
      {"bounds never below 1", mode("bounds", 0, 1, 1), 30000, 10, 30000, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(targetLongEdge(c.options, c.width, c.height, c.displayWidth, c.displayHeight), c.expected);
  }
}

// The source is a valid 600×400 throughout, so the refusal can only come from the options. The box
// rows cover an absent side and the values just outside the range, 0 and 30001.
TEST(ExportSize, MissingSettingsOfAModeAreRefused) {
  struct Case {
    const char* name;
    ExportOptions options;
    const char* message;
  } cases[] = {
      {"longEdge without an edge", mode("longEdge", 0), "长边请输入 1～30000 的整数像素"},
      {"shortEdge without an edge", mode("shortEdge", 0), "短边请输入 1～30000 的整数像素"},
      {"bounds without a width", mode("bounds", 0, std::nullopt, 800), "宽高请输入 1～30000 的整数像素"},
      {"bounds with height 0", mode("bounds", 0, 1000, 0), "宽高请输入 1～30000 的整数像素"},
      {"bounds with width 30001", mode("bounds", 0, 30001, 800), "宽高请输入 1～30000 的整数像素"},
      {"unknown mode", mode("square", 100), "无效的尺寸模式"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      targetLongEdge(c.options, 600, 400, 600, 400);
      // Records a failure without throwing, so the handler below does not catch it.
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

// The short side is rounded down: 4000 × 2048 / 6000 is 1365.33 and gives 1365, and 4000 × 800 /
// 6000 gives 533. A long edge of 9000 exceeds the source's 6000 and leaves both sides alone.
TEST(ExportSize, ExpectedSizeScalesDownAndNeverUp) {
  EXPECT_EQ(expectedSize(2048, 6000, 4000).width, 2048);
  EXPECT_EQ(expectedSize(2048, 6000, 4000).height, 1365);
  EXPECT_EQ(expectedSize(800, 4000, 6000).width, 533);
  EXPECT_EQ(expectedSize(800, 4000, 6000).height, 800);
  EXPECT_EQ(expectedSize(9000, 4000, 6000).width, 4000);
  EXPECT_EQ(expectedSize(9000, 4000, 6000).height, 6000);
}

}  // namespace
}  // namespace tavrin

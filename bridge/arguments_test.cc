/*
 * Checks the getters against one body of mixed types, then the decoding of photo lists, where a
 * missing key gives an empty list but a malformed value throws Error.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

#include "engine/base/error.h"

namespace tavrin {
namespace {

TEST(Arguments, AValueOfAnotherTypeCountsAsAbsent) {
  // The braces decide the JSON type: {"a", "b"} becomes an array, while {{"k", "v"}}, a list of
  // name and value pairs, becomes an object.
  const Json body = {{"text", "a"},
                     {"number", 1},
                     {"flag", true},
                     {"zero", 0},
                     {"texts", {"a", "b"}},
                     {"mixed", {"a", 1}},
                     {"empty", Json::array()},
                     {"object", {{"k", "v"}}},
                     {"objectMixed", {{"k", "v"}, {"n", 1}}},
                     {"relative", "a/b"},
                     {"absolute", "/a/../b"},
                     {"null", nullptr}};
  // The reader only refers to body, so body is a named value that outlives it.
  const Arguments arguments(body);
  EXPECT_EQ(arguments.text("text"), "a");
  EXPECT_EQ(arguments.text("number"), std::nullopt);
  EXPECT_EQ(arguments.text("null"), std::nullopt);
  EXPECT_EQ(arguments.text("missing"), std::nullopt);
  EXPECT_EQ(arguments.flag("flag"), true);
  EXPECT_EQ(arguments.flag("zero"), std::nullopt) << "0 and 1 are not flags";
  EXPECT_EQ(arguments.flag("text"), std::nullopt);
  EXPECT_EQ(arguments.texts("texts"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(arguments.texts("mixed"), std::nullopt);
  // An empty array is present and of the right type, so the result is an empty list, not nullopt.
  EXPECT_EQ(arguments.texts("empty"), std::vector<std::string>{});
  EXPECT_EQ(arguments.texts("text"), std::nullopt);
  EXPECT_EQ(arguments.object("object"), Json({{"k", "v"}}));
  EXPECT_EQ(arguments.object("texts"), std::nullopt);
  EXPECT_EQ(arguments.textMap("object"), (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(arguments.textMap("objectMixed"), std::nullopt);
  EXPECT_EQ(arguments.absolutePath("absolute"), "/a/../b") << "used as received";
  EXPECT_EQ(arguments.absolutePath("relative"), std::nullopt);
}

TEST(Arguments, PhotosDecodeStrictlyAndDefaultToNone) {
  const Json photo = {{"path", "/c/IMG_1.CR3"}, {"name", "IMG_1.CR3"}, {"kind", "RAW"}, {"date", ""},
                      {"camera", ""},           {"bytes", 10}};
  EXPECT_TRUE(Arguments(Json::object()).photos("files").empty());
  const std::vector<Photo> files = Arguments(Json{{"files", {photo}}}).photos("files");
  // Stops the test here on a wrong count, before files[0] is read.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "IMG_1.CR3");
  // Each copy spoils only the bytes field of a valid record, so nothing else can cause the
  // failure.
  Json noBytes = photo;
  noBytes.erase("bytes");
  Json fraction = photo;
  fraction["bytes"] = 1.5;
  // The closing null is a present value, so it throws and does not fall back to the empty list as
  // a missing key does.
  const Json bad[] = {"x", Json::object(), Json::array({1}), Json::array({noBytes}), Json::array({fraction}), nullptr};
  for (const Json& value : bad) {
    SCOPED_TRACE(value.dump());
    EXPECT_THROW(Arguments(Json{{"files", value}}).photos("files"), Error);
  }
}

}  // namespace
}  // namespace tavrin

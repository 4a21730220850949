/*
 * Moves one source file onto two taken names, which must fail, and then onto a free one, which
 * must carry the content along.
 */
#include "engine/base/move_without_replacing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/base/error.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

TEST(MoveWithoutReplacing, NeverReplacesWhatIsAtTheName) {
  TempFolder temp;
  const std::string from = temp.write("partial", "new");
  temp.write("file", "old");
  // A link without a target still occupies its name.
  ASSERT_EQ(::symlink("/nonexistent", temp.at("link").c_str()), 0);
  for (const char* taken : {"file", "link"}) {
    try {
      moveWithoutReplacing(from, temp.at(taken));
      ADD_FAILURE() << taken << " was replaced";
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), EEXIST);
    }
  }
  EXPECT_EQ(contentsOf(temp.at("file")), "old");
  // Works only because the refused moves left the source in place.
  moveWithoutReplacing(from, temp.at("free"));
  EXPECT_EQ(contentsOf(temp.at("free")), "new");
  EXPECT_NE(::access(from.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tavrin

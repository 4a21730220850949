/*
 * Drives the list history through the engine's public calls and checks both the returned history
 * and the file behind it. Some tests first write a history file by hand, with fixed ids and old
 * times, so that a later save can be seen to keep the one and change the other. The rest build
 * their history by saving alone and check order, limits, equality of spellings, removal and use
 * from several threads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "engine/base/error.h"
#include "engine/engine.h"
#include "engine/records/record_json.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

// Spelled out again here, so a change to the engine's refusal text fails the limits test.
const char* const kInvalidList = "名单需包含1～2000个有效编号";

// regex_match must cover the whole text, so extra characters around the id or lower-case hex
// digits fail.
bool isUpperUuid(const std::string& text) {
  static const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  return std::regex_match(text, form);
}

// Fixed width and always in UTC, which makes the order of such texts the order of their times; the
// comparison with an old time in the test of repeated saves relies on that.
bool isIsoTime(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  return std::regex_match(text, form);
}

// The unit is a whole string, so a character made of several code points is repeated intact.
std::string repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// Gives each test a folder and an engine of its own, so no history carries over from one test to
// the next.
class NumberLists : public ::testing::Test {
 protected:
  std::string historyPath() const { return temp.at("store/number-history.json"); }

  // Must stay declared before the engine: members are initialised in this order, and the engine's
  // path comes from this folder.
  TempFolder temp;
  Engine engine{temp.at("store")};
};

// Removing an unknown id still runs the full read, change and write, so a file holding an empty
// list appears where there was none.
TEST_F(NumberLists, NoFileIsAnEmptyHistoryAndRemovingWritesAnEmptyArray) {
  EXPECT_TRUE(engine.numberHistory().empty());
  EXPECT_NE(::access(historyPath().c_str(), F_OK), 0) << "reading writes nothing";
  engine.removeNumberList("NOT-THERE");
  EXPECT_EQ(contentsOf(historyPath()), "[]");
}

TEST_F(NumberLists, SavingAgainMovesTheListUpWithItsIdAndANewTime) {
  // An old entry written earlier: its time must change, its id must stay.
  temp.write("store/number-history.json",
             encodeText(std::vector<NumberList>{{"OLD-ID", {"A", "B", "C"}, "2020-01-01T00:00:00Z"},
                                                {"OTHER", {"X"}, "2020-01-01T00:00:00Z"}}));
  // The save matches the first entry and puts it back at the front, so there are still two lists.
  const std::vector<NumberList> history = engine.saveNumberList({"A", "B", "C"});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, "OLD-ID");
  EXPECT_EQ(history[0].names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(isIsoTime(history[0].updated)) << history[0].updated;
  EXPECT_GT(history[0].updated, "2020-01-01T00:00:00Z");
  EXPECT_EQ(history[1].id, "OTHER");
  EXPECT_EQ(engine.numberHistory(), history) << "the result is what was written";

  // The same three names in another order match nothing, so this entry gets a fresh id and pushes
  // OLD-ID to second place.
  const std::vector<NumberList> reversed = engine.saveNumberList({"C", "B", "A"});
  ASSERT_EQ(reversed.size(), 3u) << "order matters: a second list";
  EXPECT_TRUE(isUpperUuid(reversed[0].id)) << reversed[0].id;
  EXPECT_EQ(reversed[1].id, "OLD-ID");
  EXPECT_EQ(engine.saveNumberList({"A", "B"}).size(), 4u) << "a shorter list is another list";
}

// A save drops every equal entry, not just the one whose id it takes over: of FIRST, KEEP and
// SECOND, the outer two hold the same names, which leaves FIRST and KEEP.
TEST_F(NumberLists, EqualCopiesInTheFileAllGoAndTheFirstIdIsKept) {
  temp.write("store/number-history.json",
             encodeText(std::vector<NumberList>{{"FIRST", {"1"}, "2020-01-01T00:00:00Z"},
                                                {"KEEP", {"2"}, "2020-01-01T00:00:00Z"},
                                                {"SECOND", {"1"}, "2020-01-01T00:00:00Z"}}));
  const std::vector<NumberList> history = engine.saveNumberList({"1"});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, "FIRST");
  EXPECT_EQ(history[1].id, "KEEP");
}

TEST_F(NumberLists, KeepsTheNewestHundred) {
  // Lists 0 to 100 are 101 different lists, one more than the history holds, so exactly the first
  // one saved must be gone.
  for (int i = 0; i < 101; ++i) engine.saveNumberList({std::to_string(i)});
  const std::vector<NumberList> history = engine.numberHistory();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front().names, std::vector<std::string>{"100"});
  EXPECT_EQ(history.back().names, std::vector<std::string>{"1"}) << "list 0 fell off the end";
  // A set drops duplicates, so 100 members mean that no two entries share an id.
  std::set<std::string> ids;
  for (const NumberList& list : history) ids.insert(list.id);
  EXPECT_EQ(ids.size(), 100u);
}

// Tries each limit at its last allowed value and just past it. The long names differ in bytes and
// code points but have the same number of user-perceived characters, so a check that counted bytes
// or code points would refuse names that must be accepted.
TEST_F(NumberLists, LimitsCountNamesAndUserPerceivedCharacters) {
  const std::string ascii256(256, '7');
  const std::string chinese256 = repeat("\u7f16", 256);                    // 768 bytes
  const std::string marks256 = repeat("e\u0301", 256);                     // 512 code points
  // Each unit is two emoji held together by a zero-width joiner: three code points and 11 bytes,
  // but one character.
  const std::string emoji256 = repeat("\U0001f468\u200d\U0001f469", 256);  // 768 code points
  struct Case {
    const char* name;
    std::vector<std::string> names;
    bool accepted;
  };
  const Case cases[] = {
      {"2000 names of 256 characters", std::vector<std::string>(2000, ascii256), true},
      {"256 Chinese characters", {chinese256}, true},
      {"256 characters of 512 code points", {marks256}, true},
      {"256 ZWJ sequences", {emoji256}, true},
      {"one name of one character", {"1"}, true},
      {"2001 names", std::vector<std::string>(2001, "1"), false},
      {"no names", {}, false},
      {"257 characters", {"1", ascii256 + "7"}, false},
      {"257 Chinese characters", {chinese256 + "\u7f16"}, false},
      {"257 characters of combining marks", {marks256 + "a\u0300"}, false},
      {"an empty name", {"1", "", "2"}, false},
      {"a name that is not UTF-8", {"IMG\xff"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case keeps the expected history at one entry, whichever cases ran before.
    TempFolder store;
    Engine fresh(store.path());
    if (c.accepted) {
      const std::vector<NumberList> history = fresh.saveNumberList(c.names);
      ASSERT_EQ(history.size(), 1u);
      EXPECT_EQ(history[0].names, c.names);
      EXPECT_EQ(fresh.numberHistory(), history);
    } else {
      // A broken history file shows that a refused list reads nothing and writes nothing.
      const std::string broken = store.write("number-history.json", "[{\"id\":");
      // Had the save read the broken file first, the decoding error would surface here instead of
      // the refusal checked below.
      try {
        fresh.saveNumberList(c.names);
        ADD_FAILURE() << "accepted";
      } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Tavrin");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.message(), kInvalidList);
      }
      // Still the same cut-off text, so the refusal wrote nothing either.
      EXPECT_EQ(contentsOf(broken), "[{\"id\":");
    }
  }
}

TEST_F(NumberLists, NamesAreKeptExactlyAsGiven) {
  // Spaces, a repeated name, control characters, names that differ only in case and a decomposed
  // accent: each would change under some kind of tidying.
  const std::vector<std::string> names{" 0012 ", "0012", "0012", "\t7\r\n", "IMG_1", "img_1", "cafe\u0301"};
  engine.saveNumberList(names);
  EXPECT_EQ(engine.numberHistory().at(0).names, names) << "no trimming, no de-duplication, no normalisation";
  EXPECT_EQ(engine.saveNumberList({"0012", " 0012 "}).size(), 2u) << "spaces and order make another list";
}

// Equality is decided on the NFC forms, while the stored names stay as typed. The composed text
// uses U+00E9 and one Hangul syllable; the decomposed one uses a combining accent and three jamo
// that compose to that same syllable.
TEST_F(NumberLists, CanonicallyEquivalentSpellingsAreOneList) {
  const std::string composed = "Caf\u00e9-\uac01";
  const std::string decomposed = "Cafe\u0301-\u1100\u1161\u11a8";
  const std::string id = engine.saveNumberList({"1", composed}).at(0).id;
  // Puts another list on top, so the next save has to find its match further down and move it up.
  engine.saveNumberList({"other"});
  const std::vector<NumberList> history = engine.saveNumberList({"1", decomposed});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, id);
  EXPECT_EQ(history[0].names[1], decomposed) << "the names of the newest save are kept";
  EXPECT_EQ(engine.saveNumberList({"1", "Cafe-\uac01"}).size(), 3u) << "without the accent it is another list";
}

TEST_F(NumberLists, RemovingDropsOnlyThatId) {
  const std::string first = engine.saveNumberList({"1"}).at(0).id;
  engine.saveNumberList({"2"});
  // Newest first this is 3, 2, 1, so the id taken from the first save belongs to the last entry.
  const std::vector<NumberList> before = engine.saveNumberList({"3"});
  engine.removeNumberList("00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(engine.numberHistory(), before);
  engine.removeNumberList(first);
  const std::vector<NumberList> after = engine.numberHistory();
  // Removing the oldest entry leaves the first two as they were, ids and times included.
  EXPECT_EQ(after, std::vector<NumberList>(before.begin(), before.begin() + 2));
}

// Four threads with 20 saves each make 80 different lists, below the limit of 100, so none may
// fall off the end. If two saves could read the same history and both write, one list would vanish
// and the count would be short.
TEST_F(NumberLists, ConcurrentSavesLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing its own variable
    // while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        engine.saveNumberList({"t" + std::to_string(t), std::to_string(i)});
        // Reads are mixed in so that they also run against writes in progress.
        engine.numberHistory();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<NumberList> history = engine.numberHistory();
  ASSERT_EQ(history.size(), static_cast<std::size_t>(kThreads * kEach));
  // Comparing the names as well rules out a right count made up of duplicates.
  std::set<std::vector<std::string>> lists;
  for (const NumberList& list : history) lists.insert(list.names);
  EXPECT_EQ(lists.size(), history.size());
}

}  // namespace
}  // namespace tavrin

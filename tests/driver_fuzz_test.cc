// Bad input never crashes the driver: every command with every argument in every JSON type,
// and thousands of random messages and lines; each gets exactly one reply line.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "tests/driver_process.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

// Each command with the argument keys it reads.
const std::map<std::string, std::vector<std::string>> kCommands = {
    {"card-open-app", {}},
    {"set-card-open-app", {"enabled"}},
    {"install-update", {}},
    {"app-info", {}},
    {"submit-feedback", {"values"}},
    {"check-update", {}},
    {"pick", {"directories", "files", "multiple", "title"}},
    {"feedback-diagnostics", {}},
    {"support-content", {"kind"}},
    {"export-locations", {}},
    {"save-export-location", {"root", "paths"}},
    {"import-recent", {}},
    {"import-folder-names", {}},
    {"save-import-folder-name", {"kind", "name"}},
    {"import-root", {}},
    {"save-import-root", {"path"}},
    {"preferences", {}},
    {"save-preferences", {"values"}},
    {"export-diagnostics", {}},
    {"compare-export", {"csv"}},
    {"sound-setting", {}},
    {"set-sound-setting", {"enabled"}},
    {"find-completed", {"id"}},
    {"reveal", {"path"}},
    {"folder-entries", {"path"}},
    {"volumes", {}},
    {"scan", {"paths", "metadata", "tags"}},
    {"scan-status", {}},
    {"cancel-scan", {}},
    {"preview-info", {"path"}},
    {"compare-scan", {"rawPath", "jpgPath"}},
    {"compare-copy-preflight", {"files", "destination"}},
    {"compare-trash", {"files"}},
    {"compare-quicklook", {"path"}},
    {"compare-thumbnail", {"path"}},
    {"number-history", {}},
    {"save-number-list", {"names"}},
    {"remove-number-list", {"id"}},
    {"text", {"path"}},
    {"archives", {}},
    {"remove-archive", {"path"}},
    {"link", {"path"}},
    {"start", {"files", "destination", "importDestinations", "relativePaths", "sourceFolders"}},
    {"export", {"files", "destination", "useSubfolder", "folderName", "options", "relativePaths"}},
    {"status", {"id"}},
    {"tasks", {}},
    {"stop", {"id"}},
};

// One value of every JSON type, and the shapes the readers look for with wrong insides.
std::vector<Json> valuesOfEveryType(const std::string& folder) {
  // The numbers sit at the edges of common types: 18446744073709551615 is the largest unsigned
  // 64-bit value and does not fit a signed one, and 1e308 is close to the largest double. The
  // longer objects use argument field names with an odd value inside, such as `create` as a text
  // where an import sends a boolean, or `bytes` as a fraction.
  return {
      nullptr,
      true,
      false,
      0,
      -1,
      1.5,
      1e308,
      18446744073709551615ull,
      "",
      "x",
      folder,
      "../..",
      Json::array(),
      Json::array({1, nullptr}),
      Json::array({"a", folder}),
      Json::array({Json::object()}),
      Json::object(),
      Json::object({{"a", 1}}),
      Json::object({{"format", "original"}, {"maxEdge", 0}, {"quality", 0.9}}),
      Json::object({{"k", {{"path", folder}, {"create", "yes"}}}}),
      Json::array({{{"path", folder}, {"name", "x"}, {"kind", "JPG"}, {"date", ""}, {"camera", ""}, {"bytes", 1.5}}})};
}

// Sends every message, then reads until each seq is answered; checks exactly one reply each.
void expectOneReplyEach(DriverProcess& driver, const std::vector<std::string>& lines, std::size_t withoutSeq) {
  // Writing everything before reading does not deadlock, because send drains the output whenever
  // the input pipe is full. Closing the input then lets the driver end, which is what readAll
  // waits for.
  for (const std::string& line : lines) driver.send(line);
  driver.closeInput();
  std::map<long long, int> replies;
  std::size_t nullSeq = 0;
  for (const std::string& line : driver.readAll(std::chrono::minutes(5))) {
    Json reply;
    ASSERT_NO_THROW(reply = Json::parse(line)) << line;
    if (reply.contains("event")) continue;
    ASSERT_TRUE(reply.contains("seq")) << line;
    // Comparing the two booleans for inequality demands exactly one of them: a reply with both, or
    // with neither, fails.
    ASSERT_NE(reply.contains("value"), reply.contains("error")) << line;
    if (reply["seq"].is_null())
      ++nullSeq;
    else
      ++replies[reply["seq"].get<long long>()];
  }
  EXPECT_EQ(driver.wait(), 0) << "the driver ends cleanly";
  EXPECT_EQ(nullSeq, withoutSeq);
  // The map holds distinct seqs. Together with the count of 1 checked below, this shows a missing
  // reply as well as a doubled one.
  EXPECT_EQ(replies.size(), lines.size() - withoutSeq);
  for (const auto& [seq, count] : replies) EXPECT_EQ(count, 1) << "seq " << seq;
}

// Sends each argument alone, then all arguments of the command together with the same value. With
// 21 values, a command without arguments gives 1 line, one with a single argument 1 + 21 = 22, and
// `scan` with three 1 + 21 * (3 + 1) = 85.
TEST(DriverFuzz, EveryCommandWithEveryArgumentOfEveryType) {
  TempFolder temp;
  const std::string folder = temp.folder("folder");
  temp.write("folder/IMG_1.JPG", "x");
  const std::vector<Json> values = valuesOfEveryType(folder);
  std::vector<std::string> lines;
  long long seq = 0;
  for (const auto& [command, keys] : kCommands) {
    lines.push_back(Json{{"seq", seq++}, {"message", {{"command", command}}}}.dump());
    for (const Json& value : values) {
      Json all = {{"command", command}};
      for (const std::string& key : keys) {
        all[key] = value;
        lines.push_back(Json{{"seq", seq++}, {"message", {{"command", command}, {key, value}}}}.dump());
      }
      // With a single key, `all` would equal the message just added.
      if (keys.size() > 1) lines.push_back(Json{{"seq", seq++}, {"message", all}}.dump());
    }
  }
  DriverProcess driver(temp.folder("home"),
                       {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")});
  expectOneReplyEach(driver, lines, 0);
}

// At depths 0 to 2, half of the draws take a pool value, a quarter build an array and a quarter an
// object. From depth 3 the range shrinks to 0, a pool value, so the recursion ends after at most
// three containers.
Json randomValue(std::mt19937& random, const std::vector<Json>& pool, int depth) {
  const int pick = std::uniform_int_distribution<int>(0, depth > 2 ? 0 : 3)(random);
  if (pick == 0 || pick == 1) return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
  const int size = std::uniform_int_distribution<int>(0, 3)(random);
  if (pick == 2) {
    Json array = Json::array();
    for (int i = 0; i < size; ++i) array.push_back(randomValue(random, pool, depth + 1));
    return array;
  }
  Json object = Json::object();
  const char* keys[] = {"path", "name", "kind", "date", "camera", "bytes", "format", "id", "create", "x"};
  // A key drawn twice overwrites the first, so the object can be smaller than `size`. The 10 must
  // match the length of `keys`.
  for (int i = 0; i < size; ++i) object[keys[random() % 10]] = randomValue(random, pool, depth + 1);
  return object;
}

TEST(DriverFuzz, ThousandsOfRandomMessagesAndLines) {
  TempFolder temp;
  const std::string folder = temp.folder("folder");
  const std::vector<Json> pool = valuesOfEveryType(folder);
  std::vector<std::string> commands;
  std::set<std::string> keySet;
  for (const auto& [command, keys] : kCommands) {
    commands.push_back(command);
    keySet.insert(keys.begin(), keys.end());
  }
  // Command names are matched by case, so this one stands for an unknown command.
  commands.push_back("Scan");
  const std::vector<std::string> keys(keySet.begin(), keySet.end());

  // The fixed seed gives the same engine numbers in each run, so a failure can be repeated; the
  // distributions in randomValue may turn them into other values under another standard library.
  std::mt19937 random(20261216);
  std::vector<std::string> lines;
  std::size_t withoutSeq = 0;
  for (long long seq = 0; seq < 3000; ++seq) {
    Json message = {{"command", commands[random() % commands.size()]}};
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) message[keys[random() % keys.size()]] = randomValue(random, pool, 0);
    switch (random() % 10) {
      case 0:  // the body itself of a random type
        lines.push_back(Json{{"seq", seq}, {"message", randomValue(random, pool, 0)}}.dump());
        break;
      case 1:  // from an inner frame
        lines.push_back(Json{{"seq", seq}, {"message", message}, {"frame", "inner"}}.dump());
        break;
      case 2: {  // a line cut short or with a byte flipped: usually not an envelope any more
        // A cut keeps 0 to size - 1 bytes, so the closing brace is always lost and the line cannot
        // parse. A replaced byte may leave valid JSON, for example inside a text.
        std::string line = Json{{"seq", seq}, {"message", message}}.dump();
        if (random() % 2 == 0)
          line.resize(random() % line.size());
        else
          line[random() % line.size()] = static_cast<char>(random() % 256);
        // dump() escapes newlines, so a raw one can come only from the replaced byte. It would
        // make send deliver two lines, and two replies would come back for one entry.
        if (line.find('\n') != std::string::npos) line.erase(line.find('\n'));
        // Whether the damaged line still parses decides how it is answered.
        try {
          const Json parsed = Json::parse(line);
          if (!parsed.is_object() || !parsed.contains("seq") || !parsed.contains("message") ||
              (parsed.contains("frame") && parsed["frame"] != "inner") || !parsed["seq"].is_number_integer() ||
              parsed["seq"] != seq)
            continue;  // leave out: its seq would not be the one this test tracks
        } catch (const Json::exception&) {
          // Such a line is still sent and must be answered once, with a null seq.
          ++withoutSeq;
        }
        lines.push_back(line);
        break;
      }
      default:
        lines.push_back(Json{{"seq", seq}, {"message", message}}.dump());
    }
  }
  DriverProcess driver(temp.folder("home"),
                       {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")});
  expectOneReplyEach(driver, lines, withoutSeq);
}

// A line of 48,000 "[" in any key once killed the driver: it is refused, and the driver goes
// on answering.
TEST(DriverFuzz, DeeplyNestedLinesAreRefusedAndTheDriverLives) {
  TempFolder temp;
  const std::string deep = std::string(48000, '[') + std::string(48000, ']');
  // The nesting sits once in the seq and then in arguments; the line with seq 4 never closes its
  // 96,000 brackets. The last line is an ordinary request that proves the driver still answers.
  const std::vector<std::string> lines = {
      R"({"seq":)" + deep + R"(,"message":{"command":"app-info"}})",
      R"({"seq":1,"message":{"command":"start","files":)" + deep + "}}",
      R"({"seq":2,"message":{"command":"start","importDestinations":)" + deep + "}}",
      R"({"seq":3,"message":{"command":"export","options":)" + deep + "}}",
      R"({"seq":4,"message":{"command":"start","files":)" + std::string(96000, '[') + "}}",
      R"({"seq":5,"message":{"command":"app-info"}})",
  };
  DriverProcess driver(temp.folder("home"),
                       {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")});
  for (const std::string& line : lines) driver.send(line);
  driver.closeInput();
  std::vector<Json> replies;
  for (const std::string& line : driver.readAll()) replies.push_back(Json::parse(line));
  ASSERT_EQ(driver.wait(), 0) << "the driver ends cleanly";
  ASSERT_EQ(replies.size(), lines.size());
  // Leaves out the last reply. A refused line is answered with a null seq even where it carried
  // one, such as 1 to 4 here, and the replies are expected in the order of the lines.
  for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
    EXPECT_EQ(replies[i], (Json{{"seq", nullptr}, {"error", "无效请求"}})) << i;
  }
  EXPECT_EQ(replies.back()["seq"], 5);
  EXPECT_TRUE(replies.back().contains("value"));
}

}  // namespace
}  // namespace tavrin::testing

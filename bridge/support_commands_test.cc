/*
 * Drives the support, comparison-export and completion-sound commands through a real Bridge with a
 * FakeHost. Each test sets the host's window and panel answers first, sends messages with call or
 * errorOf, then checks the reply, the files in the temporary folder and what the host recorded.
 * The fixture is rebuilt for each test, so stored settings, panels and sounds do not carry over.
 * The last test also feeds job results straight to a CompletionSound that shares the bridge's
 * settings.
 */
#include <gtest/gtest.h>

#include "bridge/testing/fake_host.h"
#include "engine/records/record_json.h"

namespace tavrin {
namespace {

using SupportCommands = testing::BridgeFixture;

// Checks the text as well as the parsed values, because parsing would hide lost indentation or key
// order.
TEST_F(SupportCommands, DiagnosticReportIsSortedPrettyJson) {
  host.window = true;
  host.saveAnswer = temp.at("report.json");
  ASSERT_EQ(call({{"command", "export-diagnostics"}}).value(), true);
  ASSERT_EQ(host.savePanels.size(), 1u);
  EXPECT_EQ(host.savePanels[0].proposedName, "Tavrin诊断报告.json");
  EXPECT_EQ(host.savePanels[0].mimeType, "application/json");

  const std::string text = testing::contentsOf(temp.at("report.json"));
  EXPECT_NE(text.find("\n  \"job\": {"), std::string::npos) << "indented";
  const std::size_t job = text.find("\"job\""), system = text.find("\"system\""), time = text.find("\"time\""),
                    version = text.find("\"version\":");
  EXPECT_TRUE(job < system && system < time && time < version) << text;
  const Json report = parseJson(text);
  EXPECT_EQ(decodeValue<Progress>(report["job"]), Progress{}) << "no job yet: the idle progress";
  EXPECT_EQ(report["version"], "0.1.0");
  // Twenty characters ending in Z fit a UTC time in whole seconds, as in YYYY-MM-DDTHH:MM:SSZ.
  // Fractions of a second or a numeric offset would fail here.
  EXPECT_EQ(report["time"].get<std::string>().size(), 20u);
  EXPECT_EQ(report["time"].get<std::string>().back(), 'Z');
}

// A missing window and a cancelled panel both reply false, which is not an error; only a failed
// write is one.
TEST_F(SupportCommands, CancelledOrWindowlessDiagnosticsWriteNothing) {
  EXPECT_EQ(call({{"command", "export-diagnostics"}}).value(), false) << "no window";
  host.window = true;
  EXPECT_EQ(call({{"command", "export-diagnostics"}}).value(), false) << "cancelled";
  // One panel after two calls: the windowless call replied without asking the host for a panel.
  EXPECT_EQ(host.savePanels.size(), 1u);
  // The folder "missing" is never created, so the chosen file cannot be written.
  host.saveAnswer = temp.at("missing/report.json");
  EXPECT_NE(errorOf({{"command", "export-diagnostics"}}), "") << "a write error is replied";
}

// The kind selects from a fixed set and is not used as a path: "../privacy", a number and an
// absent kind all give the guide.
TEST_F(SupportCommands, SupportDocumentsByKind) {
  temp.write("ui/guide.txt", "指南");
  temp.write("ui/privacy.txt", "隐私");
  EXPECT_EQ(call({{"command", "support-content"}, {"kind", "privacy"}}).value(), "隐私");
  EXPECT_EQ(call({{"command", "support-content"}}).value(), "指南");
  EXPECT_EQ(call({{"command", "support-content"}, {"kind", "../privacy"}}).value(), "指南") << "other kinds: the guide";
  EXPECT_EQ(call({{"command", "support-content"}, {"kind", 1}}).value(), "指南");
  // A known kind whose file is absent gives an error and does not fall back to the guide, although
  // the guide exists here.
  EXPECT_EQ(errorOf({{"command", "support-content"}, {"kind", "data-safety"}}), "说明文件尚未随此候选版打包");
  // The byte FF cannot occur in UTF-8, so the file exists but cannot be read as text. That has its
  // own error, distinct from the one for an absent file.
  temp.write("ui/data-safety.txt", "\xFF\xFE bad");
  EXPECT_EQ(errorOf({{"command", "support-content"}, {"kind", "data-safety"}}), "无法读取说明文件");
}

// With no job started the counts must be present as zeros. The system text depends on the machine,
// so it is only required not to be empty.
TEST_F(SupportCommands, FeedbackDiagnosticsDescribeTheIdleJob) {
  const Json diagnostics = call({{"command", "feedback-diagnostics"}}).value();
  EXPECT_EQ(diagnostics["total"], 0);
  EXPECT_EQ(diagnostics["copied"], 0);
  EXPECT_EQ(diagnostics["skipped"], 0);
  EXPECT_EQ(diagnostics["failed"], 0);
  EXPECT_FALSE(diagnostics["system"].get<std::string>().empty());
  EXPECT_EQ(diagnostics["version"], "0.1.0");
}

using CompareExport = testing::BridgeFixture;

TEST_F(CompareExport, WritesTheTextExactly) {
  host.window = true;
  host.saveAnswer = temp.at("list.csv");
  // Mixes CRLF and LF on purpose, so converting line ends in either direction would change the
  // bytes.
  const std::string csv = "名称,路径\r\nIMG_1.CR3,/a\n";
  ASSERT_EQ(call({{"command", "compare-export"}, {"csv", csv}}).value(), true);
  EXPECT_EQ(testing::contentsOf(temp.at("list.csv")), csv) << "no byte-order mark, line ends untouched";
  EXPECT_EQ(host.savePanels.back().proposedName, "双目录照片比对清单.csv");
  // An empty text counts as given. It goes to the same path, so the earlier list must be gone
  // afterwards.
  ASSERT_EQ(call({{"command", "compare-export"}, {"csv", ""}}).value(), true);
  EXPECT_EQ(testing::contentsOf(temp.at("list.csv")), "");
}

// The limit is inclusive: 20,000,000 bytes are saved and one more is refused. A missing or
// non-text "csv" gets the same error.
TEST_F(CompareExport, SizeLimitAndFailures) {
  host.window = true;
  host.saveAnswer = temp.at("big.csv");
  EXPECT_EQ(call({{"command", "compare-export"}, {"csv", std::string(20'000'000, 'a')}}).value(), true);
  EXPECT_EQ(errorOf({{"command", "compare-export"}, {"csv", std::string(20'000'001, 'a')}}), "清单为空或超过 20 MB");
  EXPECT_EQ(errorOf({{"command", "compare-export"}}), "清单为空或超过 20 MB");
  EXPECT_EQ(errorOf({{"command", "compare-export"}, {"csv", 1}}), "清单为空或超过 20 MB");
  host.saveAnswer = temp.at("missing/list.csv");
  // Compares only the start of the message, since the reason after it may vary.
  EXPECT_EQ(errorOf({{"command", "compare-export"}, {"csv", "x"}}).rfind("保存清单失败：", 0), 0u);
  host.saveAnswer.reset();
  EXPECT_EQ(call({{"command", "compare-export"}, {"csv", "x"}}).value(), false);
}

using CompletionSounds = testing::BridgeFixture;

// The second call for "7" still replies true but adds no sound. The identifier reaches the host as
// "find-7".
TEST_F(CompletionSounds, FindCompletedSoundsOncePerIdentifier) {
  EXPECT_EQ(errorOf({{"command", "find-completed"}, {"id", ""}}), "无效任务");
  EXPECT_EQ(errorOf({{"command", "find-completed"}}), "无效任务");
  EXPECT_EQ(call({{"command", "find-completed"}, {"id", "7"}}).value(), true);
  EXPECT_EQ(call({{"command", "find-completed"}, {"id", "7"}}).value(), true);
  ASSERT_EQ(host.sounds.size(), 1u);
  EXPECT_EQ(host.sounds[0], std::make_pair(std::string("find-7"), std::string("complete")));
}

// Jobs are copied from one another, so each case inherits the fields it does not set. Every case
// has an identifier of its own, because an identifier already judged makes no further sound.
TEST_F(CompletionSounds, TheSettingSilencesAndAJobEndIsJudged) {
  CompletionSound sound(host, bridge.settings());
  Progress job;
  job.id = "A";
  job.total = job.done = 2;
  job.errors = {"IMG_1.CR3：失败"};
  sound.jobEnded(job);
  Progress stopped = job;
  stopped.id = "B";
  stopped.errors.clear();
  stopped.cancelled = true;
  sound.jobEnded(stopped);
  Progress incomplete = stopped;
  incomplete.id = "C";
  incomplete.cancelled = false;
  incomplete.done = 1;
  sound.jobEnded(incomplete);
  // Only A sounds: it reached 2 of 2 with an error, hence the warning. B was cancelled and C
  // stopped at 1 of 2, so both stay silent.
  ASSERT_EQ(host.sounds.size(), 1u);
  EXPECT_EQ(host.sounds[0], std::make_pair(std::string("A"), std::string("dialog-warning")));

  EXPECT_EQ(call({{"command", "set-sound-setting"}, {"enabled", false}}).value(), false);
  Progress silent = incomplete;
  silent.id = "D";
  silent.done = silent.total;
  sound.jobEnded(silent);
  EXPECT_EQ(host.sounds.size(), 1u);
  EXPECT_EQ(call({{"command", "set-sound-setting"}, {"enabled", true}}).value(), true);
  // D ended while the sound was off; switching it on again must not replay that end.
  sound.jobEnded(silent);
  EXPECT_EQ(host.sounds.size(), 1u) << "an end that passed in silence stays silent";

  // The main copies whole, the backup's failed: a warning, as for a failed photo.
  Progress backedUp = silent;
  backedUp.id = "E";
  backedUp.backup = BackupProgress{"/backup", 2, 1, 0, {"IMG_2.CR3：设备上没有空间"}};
  sound.jobEnded(backedUp);
  Progress bothWhole = backedUp;
  bothWhole.id = "F";
  // Only the backup's error list changes between E and F, so that list alone turns the warning
  // into the completion sound.
  bothWhole.backup->errors.clear();
  sound.jobEnded(bothWhole);
  ASSERT_EQ(host.sounds.size(), 3u);
  EXPECT_EQ(host.sounds[1], std::make_pair(std::string("E"), std::string("dialog-warning")));
  EXPECT_EQ(host.sounds[2], std::make_pair(std::string("F"), std::string("complete")));
}

}  // namespace
}  // namespace tavrin

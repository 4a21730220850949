#include "cli/envelope.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Envelope, AcceptsOnlyTheEnvelopeObject) {
  const struct {
    const char* line;
    bool accepted;
    bool mainFrame;
  } cases[] = {
      {R"({"seq":1,"message":{"command":"app-info"}})", true, true},
      {R"({"seq":null,"message":"text"})", true, true},
      {R"({"seq":{"a":[1]},"message":{},"frame":"inner"})", true, false},
      {R"( {"message":1,"seq":"x"} )", true, true},
      {R"({"seq":1,"message":{},"frame":"main"})", false, true},
      {R"({"seq":1,"message":{},"frame":null})", false, true},
      {R"({"seq":1})", false, true},
      {R"({"message":{}})", false, true},
      {R"([1,2])", false, true},
      {R"("text")", false, true},
      {"", false, true},
      {"{\"seq\":1,\"message\":{}", false, true},
      {"{\"seq\":1,\"message\":{}} trailing", false, true},
      {"{\"seq\":\"\xFF\",\"message\":{}}", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<Envelope> envelope = parseEnvelope(c.line);
    ASSERT_EQ(envelope.has_value(), c.accepted);
    if (envelope) {
      EXPECT_EQ(envelope->message.mainFrame, c.mainFrame);
    }
  }
}

TEST(Envelope, ReplyLinesPutSeqFirstAndSurviveBadBytes) {
  EXPECT_EQ(replyLine(7, Reply::success({{"b", 1}, {"a", true}})), R"({"seq":7,"value":{"a":true,"b":1}})");
  EXPECT_EQ(replyLine(nullptr, Reply::failure("无效请求")), R"({"seq":null,"error":"无效请求"})");
  EXPECT_EQ(replyLine("s", Reply::success(Json::array({std::string("a\xFF")}))), "{\"seq\":\"s\",\"value\":[\"a\xEF\xBF\xBD\"]}")
      << "a file name that is not UTF-8 comes out with a replacement character";
}

}  // namespace
}  // namespace tavrin

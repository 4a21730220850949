#include "cli/envelope.h"

#include "bridge/message_depth.h"

namespace tavrin {

std::optional<Envelope> parseEnvelope(std::string_view line) {
  // Refused before parsing: the seq is echoed and the message copied, both recursively.
  if (textNestedDeeperThan(line, kMaxMessageDepth + 1)) return std::nullopt;
  Json envelope;
  try {
    envelope = Json::parse(line.begin(), line.end());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!envelope.is_object() || !envelope.contains("seq") || !envelope.contains("message")) return std::nullopt;
  bool mainFrame = true;
  if (const auto frame = envelope.find("frame"); frame != envelope.end()) {
    if (*frame != "inner") return std::nullopt;
    mainFrame = false;
  }
  return Envelope{std::move(envelope["seq"]), ScriptMessage{mainFrame, std::move(envelope["message"])}};
}

std::string replyLine(const Json& seq, const Reply& reply) {
  // Written by hand so that "seq" comes first in both forms.
  std::string line = "{\"seq\":" + dumpReplyJson(seq);
  if (reply.ok())
    line += ",\"value\":" + dumpReplyJson(reply.value());
  else
    line += ",\"error\":" + dumpReplyJson(reply.error());
  return line + "}";
}

}  // namespace tavrin

// The driver's line protocol. In: {"seq": ANY, "message": BODY} with an optional
// "frame": "inner". Out: {"seq": ANY, "value": VALUE} or {"seq": ANY, "error": "TEXT"}, and
// event lines such as {"event": "sound", "id": "ID", "name": "complete"}. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/reply.h"
#include "engine/records/json_fields.h"

namespace tavrin {

struct Envelope {
  Json seq;
  ScriptMessage message;
};

// The envelope of one input line, or nothing when the line is not such an object (it is then
// answered with seq null and "无效请求").
std::optional<Envelope> parseEnvelope(std::string_view line);

// One output line, without the line break.
std::string replyLine(const Json& seq, const Reply& reply);

}  // namespace tavrin

// libFuzzer target for the driver's message intake: any line is answered as an envelope or
// refused, and a message's arguments are read with the readers and strict record decoders the
// commands use, without the commands' file work. Nothing may crash, recurse without bound or
// throw anything but the decoding error. The seed corpus is fuzz/corpus/message_intake; the
// unit tests replay it through this same function.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "bridge/arguments.h"
#include "bridge/message_depth.h"
#include "cli/envelope.h"
#include "engine/base/error.h"

namespace {

template <typename Read>
void readOrRefuse(Read&& read) {
  try {
    (void)read();
  } catch (const tavrin::Error&) {
    // The decoding error is the command's answer.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<Envelope> envelope = parseEnvelope(line);
  if (!envelope) return 0;
  (void)replyLine(envelope->seq, Reply::failure("无效请求"));
  const Json& body = envelope->message.body;
  if (!body.is_object() || nestedDeeperThan(body)) return 0;
  (void)replyLine(envelope->seq, Reply::success(body));

  const Arguments arguments(body);
  (void)arguments.text("command");
  (void)arguments.absolutePath("destination");
  (void)arguments.flag("relativePaths");
  (void)arguments.texts("paths");
  (void)arguments.object("values");
  (void)arguments.textMap("sourceFolders");
  readOrRefuse([&] { return arguments.photos("files"); });
  readOrRefuse([&] {
    return arguments.decoded<std::map<std::string, ImportDestination>>("importDestinations", Json::object());
  });
  readOrRefuse([&] { return arguments.decoded<ExportOptions>("options", Json::object()); });
  return 0;
}

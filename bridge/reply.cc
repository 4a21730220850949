/*
 * Serialises reply values; the indent of -1 keeps them on one line.
 */
#include "bridge/reply.h"

namespace tavrin {

std::string dumpReplyJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tavrin

// A direct reader of ordinary XMP packets, so that reading a photo's rating and label does not
// wait for exiv2's process-wide lock. It reads only what plainly means one thing and declines
// everything else, so that exiv2 decides those packets exactly as before. Pure: no I/O; each call
// uses its own expat parser. Thread-safe; never throws.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct XmpPacketReading {
  // The top-level simple text properties of the XMP basic namespace, keyed "xmp:Name" whatever
  // prefix the packet binds to it; values as exiv2 reads them.
  std::map<std::string, std::string, std::less<>> texts;
  // Top-level properties of every namespace (simple, array or structure): exiv2's decoded set
  // is empty exactly when this is 0.
  std::size_t properties = 0;
};

// Absent (a decline) unless the packet is well-formed UTF-8 XML holding one ordinary
// rdf:RDF (optionally inside x:xmpmeta) of rdf:Description elements whose properties are simple
// texts, arrays of texts or structures, with nothing exiv2 might read differently.
std::optional<XmpPacketReading> readXmpPacket(std::string_view packet);

}  // namespace tavrin

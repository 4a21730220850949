#include "engine/image/internal/xmp_packet.h"

#include <expat.h>
#include <strings.h>

#include <set>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

constexpr char kSeparator = '\x01';  // cannot occur in XML text, so never inside a namespace name
constexpr std::string_view kXmpNs = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kMetaNs = "adobe:ns:meta/";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
// Deeper nesting than any real packet holds; the toolkit behind exiv2 recurses on it.
constexpr std::size_t kMaxDepth = 24;

struct Name {
  std::string_view ns;
  std::string_view local;
  bool prefixed = false;
  bool is(std::string_view space, std::string_view name) const { return ns == space && local == name; }
};

// expat's namespace form: "uri<sep>local<sep>prefix", or "local" for a name in no namespace.
Name splitName(std::string_view full) {
  Name name;
  const std::size_t first = full.find(kSeparator);
  if (first == std::string_view::npos) {
    name.local = full;
    return name;
  }
  name.ns = full.substr(0, first);
  const std::size_t second = full.find(kSeparator, first + 1);
  name.local = full.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  name.prefixed = second != std::string_view::npos;
  return name;
}

// The toolkit moves these properties to another name (xmp:Title to dc:title, tiff:DateTime to
// xmp:ModifyDate, ...): what exiv2 reports under them is not what the packet says.
bool isAlias(const Name& name) {
  struct Aliases {
    std::string_view ns;
    std::initializer_list<std::string_view> names;
  };
  static const Aliases table[] = {
      {kXmpNs, {"Author", "Authors", "Description", "Format", "Keywords", "Locale", "Title"}},
      {"http://ns.adobe.com/xap/1.0/rights/", {"Copyright"}},
      {"http://ns.adobe.com/pdf/1.3/", {"Author", "ModDate", "CreationDate", "Creator", "Subject", "Title"}},
      {"http://ns.adobe.com/photoshop/1.0/", {"Author", "Caption", "Copyright", "Keywords", "Title"}},
      {"http://ns.adobe.com/tiff/1.0/", {"Artist", "Copyright", "DateTime", "ImageDescription", "Software"}},
      {"http://ns.adobe.com/png/1.0/",
       {"Author", "CreationTime", "Description", "ModificationTime", "Software", "Title"}},
  };
  for (const Aliases& entry : table) {
    if (entry.ns != name.ns) continue;
    for (std::string_view alias : entry.names)
      if (alias == name.local) return true;
  }
  return false;
}

// The toolkit turns DEL into a space; C1 controls are left to it as well.
bool hasControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool isWhitespace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

enum class Kind {
  meta,         // x:xmpmeta
  rdf,          // rdf:RDF
  description,  // a top-level rdf:Description
  property,     // a property element not yet known to be simple, an array or a structure
  fields,       // a structure's body: rdf:parseType="Resource" or a nested rdf:Description
  array,        // rdf:Seq, rdf:Bag or rdf:Alt
  item,         // rdf:li
};

struct Frame {
  explicit Frame(Kind k) : kind(k) {}
  Kind kind;
  bool inXmp = false;       // a top-level property of the xmp namespace
  bool hasChild = false;    // an element child was seen (property and item)
  bool complex = false;     // array: an item has a qualifier or is a structure
  bool fieldsOnly = false;  // property or item: a structure written as attributes, so empty
  std::string local;        // property: its name
  std::string text;
  std::set<std::string> names;  // fields: the fields seen, for duplicates
};

struct Reader {
  XML_Parser parser = nullptr;
  bool declined = false;
  bool sawRdf = false;
  std::optional<std::string> about;
  std::set<std::string> topNames;
  std::vector<Frame> stack;
  XmpPacketReading reading;

  void decline() {
    if (declined) return;
    declined = true;
    XML_StopParser(parser, XML_FALSE);
  }

  // Records a property name at its level; a repeated name is the toolkit's to reject.
  bool addName(std::set<std::string>& names, const Name& name) {
    std::string key(name.ns);
    key += kSeparator;
    key += name.local;
    return names.insert(std::move(key)).second;
  }

  // A property name the toolkit reads as an ordinary property.
  static bool ordinaryProperty(const Name& name) {
    return name.prefixed && !name.ns.empty() && name.ns != kRdfNs && name.ns != kXmlNs && name.ns != kMetaNs;
  }

  // exiv2 reads a text that begins "type=" as an array or structure marker.
  bool acceptableText(std::string_view text) { return text.substr(0, 5) != "type="; }

  void topLevelSimple(const Name& name, std::string_view value) {
    if (!acceptableText(value) || isAlias(name) || !addName(topNames, name)) return decline();
    ++reading.properties;
    if (name.ns == kXmpNs) reading.texts.insert_or_assign("xmp:" + std::string(name.local), std::string(value));
  }

  void start(const Name& name, const char** attributes) {
    if (stack.size() >= kMaxDepth) return decline();
    for (const char** a = attributes; *a != nullptr; a += 2)
      if (hasControl(a[1])) return decline();
    if (!name.prefixed || name.ns.empty()) return decline();
    if (stack.empty()) {
      if (name.ns == kMetaNs && (name.local == "xmpmeta" || name.local == "xapmeta")) {
        for (const char** a = attributes; *a != nullptr; a += 2)
          if (splitName(a[0]).ns != kMetaNs) return decline();
        stack.push_back(Frame(Kind::meta));
        return;
      }
      return startRdf(name, attributes);
    }
    Frame& parent = stack.back();
    if (!isWhitespace(parent.text) || parent.fieldsOnly) return decline();  // mixed content
    switch (parent.kind) {
      case Kind::meta:
        if (sawRdf) return decline();
        return startRdf(name, attributes);
      case Kind::rdf:
        return startDescription(name, attributes);
      case Kind::description:
        return startProperty(name, attributes, true);
      case Kind::fields:
        return startProperty(name, attributes, false);
      case Kind::property:
      case Kind::item:
        return startValue(name, attributes);
      case Kind::array:
        return startItem(name, attributes);
    }
  }

  void startRdf(const Name& name, const char** attributes) {
    if (!name.is(kRdfNs, "RDF") || *attributes != nullptr) return decline();
    sawRdf = true;
    stack.push_back(Frame(Kind::rdf));
  }

  void startDescription(const Name& name, const char** attributes) {
    if (!name.is(kRdfNs, "Description")) return decline();
    std::optional<std::string> thisAbout;
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const Name attribute = splitName(a[0]);
      if (attribute.is(kRdfNs, "about")) {
        thisAbout = a[1];
      } else if (ordinaryProperty(attribute)) {
        topLevelSimple(attribute, a[1]);
        if (declined) return;
      } else {
        return decline();
      }
    }
    // Descriptions that name different resources are for the toolkit to refuse or merge.
    const std::string named = thisAbout.value_or("");
    if (about && *about != named) return decline();
    about = named;
    stack.push_back(Frame(Kind::description));
  }

  void startProperty(const Name& name, const char** attributes, bool topLevel) {
    if (!ordinaryProperty(name)) return decline();
    if (topLevel) {
      if (isAlias(name) || !addName(topNames, name)) return decline();
      ++reading.properties;
    } else if (!addName(stack.back().names, name)) {
      return decline();
    }
    Frame frame(Kind::property);
    frame.inXmp = topLevel && name.ns == kXmpNs;
    frame.local = std::string(name.local);
    if (*attributes == nullptr) {
      stack.push_back(std::move(frame));
      return;
    }
    if (frame.inXmp) return decline();  // exiv2 lists a structure's fields under its name
    if (isResourceParseType(attributes)) {
      stack.push_back(Frame(Kind::fields));
      return;
    }
    if (!fieldAttributes(attributes)) return decline();
    frame.fieldsOnly = true;
    stack.push_back(std::move(frame));
  }

  // An empty element whose attributes are all fields is a structure.
  bool fieldAttributes(const char** attributes) {
    std::set<std::string> names;
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const Name attribute = splitName(a[0]);
      if (!ordinaryProperty(attribute) || !acceptableText(a[1]) || !addName(names, attribute)) return false;
    }
    return true;
  }

  static bool isResourceParseType(const char** attributes) {
    return splitName(attributes[0]).is(kRdfNs, "parseType") && std::string_view(attributes[1]) == "Resource" &&
           attributes[2] == nullptr;
  }

  // The one element inside a property or an item: an array or a structure.
  void startValue(const Name& name, const char** attributes) {
    Frame& parent = stack.back();
    if (parent.hasChild) return decline();
    parent.hasChild = true;
    const bool inItem = parent.kind == Kind::item;
    if (name.is(kRdfNs, "Description")) {
      if (parent.inXmp) return decline();
      if (inItem) stack[stack.size() - 2].complex = true;
      Frame fields(Kind::fields);
      for (const char** a = attributes; *a != nullptr; a += 2) {
        const Name attribute = splitName(a[0]);
        if (!ordinaryProperty(attribute) || !acceptableText(a[1]) || !addName(fields.names, attribute))
          return decline();
      }
      stack.push_back(std::move(fields));
      return;
    }
    if (inItem || *attributes != nullptr) return decline();  // arrays of arrays are left to exiv2
    if (name.ns != kRdfNs || (name.local != "Seq" && name.local != "Bag" && name.local != "Alt")) return decline();
    Frame array(Kind::array);
    array.inXmp = parent.inXmp;
    stack.push_back(std::move(array));
  }

  void startItem(const Name& name, const char** attributes) {
    if (!name.is(kRdfNs, "li")) return decline();
    Frame& array = stack.back();
    Frame item(Kind::item);
    if (*attributes == nullptr) {
      stack.push_back(std::move(item));
      return;
    }
    if (isResourceParseType(attributes)) {
      array.complex = true;
      if (array.inXmp) return decline();
      stack.push_back(Frame(Kind::fields));
      return;
    }
    array.complex = true;
    if (!splitName(attributes[0]).is(kXmlNs, "lang") || attributes[2] != nullptr) {
      if (array.inXmp || !fieldAttributes(attributes)) return decline();
      item.fieldsOnly = true;
    }
    if (array.inXmp) return decline();  // qualified items are listed one by one under the array's name
    stack.push_back(std::move(item));
  }

  void end() {
    if (declined || stack.empty()) return;
    Frame frame = std::move(stack.back());
    stack.pop_back();
    switch (frame.kind) {
      case Kind::property:
      case Kind::item:
        if (frame.fieldsOnly) {
          if (!frame.text.empty()) return decline();
        } else if (frame.hasChild) {
          if (!isWhitespace(frame.text)) return decline();
        } else {
          if (!acceptableText(frame.text)) return decline();
          if (frame.inXmp) reading.texts.insert_or_assign("xmp:" + frame.local, std::move(frame.text));
        }
        return;
      case Kind::array:
        if (frame.inXmp && frame.complex) return decline();
        [[fallthrough]];
      default:
        if (!isWhitespace(frame.text)) return decline();
        return;
    }
  }

  void characters(std::string_view text) {
    if (declined || stack.empty()) return;
    if (hasControl(text)) return decline();
    stack.back().text.append(text);
  }
};

Reader& readerOf(void* data) { return *static_cast<Reader*>(data); }

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  readerOf(data).start(splitName(name), attributes);
}
void onEnd(void* data, const XML_Char*) { readerOf(data).end(); }
void onCharacters(void* data, const XML_Char* text, int length) {
  readerOf(data).characters(std::string_view(text, static_cast<std::size_t>(length)));
}
void onXmlDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
  if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0) readerOf(data).decline();
}
// Processing instructions and comments are ordinary around the packet, not inside it.
void onInstruction(void* data, const XML_Char*, const XML_Char*) {
  if (!readerOf(data).stack.empty()) readerOf(data).decline();
}
void onComment(void* data, const XML_Char*) {
  if (!readerOf(data).stack.empty()) readerOf(data).decline();
}
void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) { readerOf(data).decline(); }
void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*,
              const XML_Char*) {
  readerOf(data).decline();
}
void onNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
  const std::string_view space = uri == nullptr ? std::string_view() : std::string_view(uri);
  // exiv2 keys the xmp namespace by this prefix; another namespace under it is for exiv2 to sort out.
  if (prefix != nullptr && std::string_view(prefix) == "xmp" && space != kXmpNs) return readerOf(data).decline();
  // exiv2 appends a slash to a namespace that ends in neither '/' nor '#', so that it reads
  // "http://ns.adobe.com/xap/1.0" as the xmp namespace too.
  if (space == kXmpNs.substr(0, kXmpNs.size() - 1)) readerOf(data).decline();
}

}  // namespace

std::optional<XmpPacketReading> readXmpPacket(std::string_view packet) {
  // Other encodings are the toolkit's to convert; a UTF-8 byte order mark is fine.
  if (packet.size() >= 2 &&
      (static_cast<unsigned char>(packet[0]) == 0xFE || static_cast<unsigned char>(packet[0]) == 0xFF))
    return std::nullopt;
  if (packet.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
  if (parser == nullptr) return std::nullopt;
  Reader reader;
  reader.parser = parser;
  XML_SetReturnNSTriplet(parser, 1);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onCharacters);
  XML_SetXmlDeclHandler(parser, onXmlDeclaration);
  XML_SetProcessingInstructionHandler(parser, onInstruction);
  XML_SetCommentHandler(parser, onComment);
  XML_SetStartDoctypeDeclHandler(parser, onDoctype);
  XML_SetEntityDeclHandler(parser, onEntity);
  XML_SetStartNamespaceDeclHandler(parser, onNamespace);
  const XML_Status status = XML_Parse(parser, packet.data(), static_cast<int>(packet.size()), XML_TRUE);
  XML_ParserFree(parser);
  if (status != XML_STATUS_OK || reader.declined || !reader.sawRdf) return std::nullopt;
  return std::move(reader.reading);
}

}  // namespace tavrin

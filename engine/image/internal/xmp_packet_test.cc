/*
 * Holds the direct XMP reader to one rule: where it accepts a packet, exiv2 must accept it too and
 * give the same xmp texts. Packets come from hand-written cases, fixture files, generated
 * sidecars, randomly damaged copies and the fuzz corpus, and nearly all pass through
 * expectAgreement, which asks the direct reader first and exiv2 only after an acceptance. A
 * decline is therefore no disagreement, so some tests also demand that certain packets, or enough
 * of them, are accepted. The image layer's rules for when XMP counts as present are checked
 * separately, through its own entry points.
 */
#include "engine/image/internal/xmp_packet.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <filesystem>
#include <random>

#include "engine/image/internal/image_adapters.h"
#include "engine/image/internal/jpeg_header.h"
#include "tests/support/fixtures.h"
#include "tests/support/sample_image.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using Texts = std::map<std::string, std::string, std::less<>>;

// exiv2's own reading of a packet, as its adapter lists it: absent when decode fails or throws.
struct Exiv2Reading {
  Texts xmpTexts;  // the xmp namespace's entries only
  // Counts what exiv2 lists in all namespaces, arrays and structures included; only whether it is
  // zero is compared.
  std::size_t entries = 0;
};
// Gives exiv2's verdict in the same shape as the direct reader's: absent for a refusal, otherwise
// the xmp texts keyed "xmp:Name", so that the two maps compare directly.
std::optional<Exiv2Reading> readWithExiv2(const std::string& packet) {
  startExiv2();
  // Held until the function returns, on the failure paths too, so that both the decoding and the
  // walk over the entries run under exiv2's process-wide lock.
  const std::unique_lock<std::mutex> guard = lockExiv2();
  try {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, packet) != 0) return std::nullopt;
    Exiv2Reading reading;
    reading.entries = xmp.count();
    for (const Exiv2::Xmpdatum& datum : xmp) {
      // The type check leaves out arrays in the xmp namespace, such as an xmp:Identifier bag,
      // because the direct reader counts those as properties but keeps them out of its texts.
      if (datum.groupName() != "xmp" || datum.typeId() != Exiv2::xmpText) continue;
      reading.xmpTexts.emplace("xmp:" + datum.tagName(), datum.toString());
    }
    return reading;
  } catch (...) {
    return std::nullopt;
  }
}

// Where the direct reader accepts, exiv2 must accept and agree. Returns whether it accepted.
bool expectAgreement(const std::string& packet) {
  // The check runs one way only: a decline returns before exiv2 is asked, so a packet that exiv2
  // reads and the direct reader declines passes here. Callers that need an acceptance must test
  // the result.
  const std::optional<XmpPacketReading> direct = readXmpPacket(packet);
  if (!direct) return false;
  const std::optional<Exiv2Reading> exiv2 = readWithExiv2(packet);
  // EXPECT and not ASSERT, since ASSERT's bare return does not compile in a function that returns
  // a value. The check below then keeps the empty optional from being dereferenced.
  EXPECT_TRUE(exiv2.has_value()) << "exiv2 refuses a packet the direct reader accepts";
  // Still true: the result says what the direct reader did, and the failure is already recorded.
  if (!exiv2) return true;
  EXPECT_EQ(direct->texts, exiv2->xmpTexts);
  // Only emptiness is compared, as the two counts differ by nature: exiv2 lists the fields of a
  // structure under its name, while the direct reader counts the whole structure as one property.
  EXPECT_EQ(direct->properties == 0, exiv2->entries == 0);
  return true;
}

// Puts rdf:Description elements into a full packet. The xpacket instructions stand outside
// x:xmpmeta, where the reader's element stack is empty, so they do not cause a decline; inside it
// they would. An empty argument gives an rdf:RDF without descriptions, which is still accepted.
std::string wrapped(const std::string& description) {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Test'>\n"
         " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n" +
         description + "\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}
// Begins with a space so that it can follow another attribute directly. The rdf prefix is not
// declared here; it has to come from the surrounding rdf:RDF.
const std::string kNs =
    " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/'"
    " xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:st='http://ns.adobe.com/xap/1.0/sType/Dimensions#'";
// Builds one top-level rdf:Description, self-closing when there are no children. The arguments go
// in unescaped, so a test can pass entities, broken markup or raw bytes through to the parser as
// they are.
std::string description(const std::string& attributes, const std::string& children = "") {
  if (children.empty()) return "  <rdf:Description rdf:about=''" + kNs + " " + attributes + "/>";
  return "  <rdf:Description rdf:about=''" + kNs + " " + attributes + ">" + children + "</rdf:Description>";
}

// An empty `texts` map differs from an absent one: the first expects an accepted packet without
// xmp texts, the second a decline.
struct PacketCase {
  const char* name;
  std::string packet;
  std::optional<Texts> texts;  // absent: the reader declines
};

// Each row fixes the reader's own answer by hand, and accepted rows are then compared with exiv2
// as well, so a wrong expectation cannot agree with a wrong reader unnoticed.
TEST(XmpPacket, ReadsOrdinaryPacketsAndDeclinesTheRest) {
  // The whitespace rows follow XML's normalisation. In an attribute a literal tab becomes a space
  // while &#9; stays a tab, so 'a&#9;b&#13;&#10;c\td' reads as "a\tb\r\nc d"; in element text a
  // literal \r\n becomes \n while &#13; stays, so "a\r\nb&#13;" reads as "a\nb\r". A description
  // without rdf:about counts as one with an empty rdf:about, which is why it may stand beside
  // rdf:about='' but 'other' may not. Names are collected over all descriptions, so a repeated
  // property declines even when both values are equal.
  const std::vector<PacketCase> cases = {
      {"attribute form", wrapped(description("xmp:Rating='3' xmp:Label='Red' dc:format='image/jpeg'")),
       Texts{{"xmp:Label", "Red"}, {"xmp:Rating", "3"}}},
      {"element form", wrapped(description("", "<xmp:Rating>4</xmp:Rating>\n   <xmp:Label>Green</xmp:Label>")),
       Texts{{"xmp:Label", "Green"}, {"xmp:Rating", "4"}}},
      {"other prefix",
       wrapped("<rdf:Description rdf:about='' xmlns:xap='http://ns.adobe.com/xap/1.0/' xap:Rating='2'/>"),
       Texts{{"xmp:Rating", "2"}}},
      {"bare rdf:RDF",
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" + description("xmp:Rating='1'") +
           "</rdf:RDF>",
       Texts{{"xmp:Rating", "1"}}},
      {"several descriptions", wrapped(description("xmp:Rating='1'") + description("", "<xmp:Label>Blue</xmp:Label>")),
       Texts{{"xmp:Label", "Blue"}, {"xmp:Rating", "1"}}},
      {"entities in values",
       wrapped(description("xmp:Label='a&amp;b &lt;c&gt; &#x7EA2; &quot;q&quot;'",
                           "<xmp:Nickname>x &amp; y&#10;z</xmp:Nickname>")),
       Texts{{"xmp:Label", "a&b <c> \xE7\xBA\xA2 \"q\""}, {"xmp:Nickname", "x & y\nz"}}},
      {"whitespace kept", wrapped(description("xmp:Label=' Red '", "<xmp:Nickname>\n  two\n  lines \n</xmp:Nickname>")),
       Texts{{"xmp:Label", " Red "}, {"xmp:Nickname", "\n  two\n  lines \n"}}},
      {"whitespace only", wrapped(description("xmp:Label=' '", "<xmp:Nickname>\n  </xmp:Nickname>")),
       Texts{{"xmp:Label", " "}, {"xmp:Nickname", "\n  "}}},
      {"line ends and tabs",
       wrapped(description("xmp:Label='a&#9;b&#13;&#10;c\td'", "<xmp:Nickname>a\r\nb&#13;</xmp:Nickname>")),
       Texts{{"xmp:Label", "a\tb\r\nc d"}, {"xmp:Nickname", "a\nb\r"}}},
      {"empty element", wrapped(description("", "<xmp:Label></xmp:Label><xmp:Nickname/>")),
       Texts{{"xmp:Label", ""}, {"xmp:Nickname", ""}}},
      {"CDATA", wrapped(description("", "<xmp:Label><![CDATA[a<b>]]> c</xmp:Label>")), Texts{{"xmp:Label", "a<b> c"}}},
      {"arrays and structures stay out",
       wrapped(description("xmp:Rating='5'",
                           "<xmp:Identifier><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></xmp:Identifier>"
                           "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li></rdf:Alt></dc:title>"
                           "<exif:Flash rdf:parseType='Resource'><exif:Fired>False</exif:Fired></exif:Flash>"
                           "<exif:Size><rdf:Description st:w='1' st:h='2'/></exif:Size>"
                           "<dc:creator><rdf:Seq><rdf:li rdf:parseType='Resource'><st:w>3</st:w></rdf:li>"
                           "</rdf:Seq></dc:creator>")),
       Texts{{"xmp:Rating", "5"}}},
      {"no properties", wrapped("<rdf:Description rdf:about=''/>"), Texts{}},
      {"empty rdf:RDF", wrapped(""), Texts{}},
      {"UTF-8 declaration", "<?xml version='1.0' encoding='utf-8'?>" + wrapped(description("xmp:Rating='2'")),
       Texts{{"xmp:Rating", "2"}}},
      {"duplicate attribute and element", wrapped(description("xmp:Rating='1'", "<xmp:Rating>2</xmp:Rating>")),
       std::nullopt},
      {"duplicate across descriptions", wrapped(description("xmp:Rating='1'") + description("xmp:Rating='1'")),
       std::nullopt},
      {"duplicate field",
       wrapped(description("",
                           "<exif:Flash rdf:parseType='Resource'><exif:Fired>1</exif:Fired>"
                           "<exif:Fired>1</exif:Fired></exif:Flash>")),
       std::nullopt},
      {"rdf:resource", wrapped(description("", "<xmp:BaseURL rdf:resource='http://a/'/>")), std::nullopt},
      {"parseType Literal", wrapped(description("", "<xmp:Label rdf:parseType='Literal'>x</xmp:Label>")), std::nullopt},
      {"rdf:value", wrapped(description("", "<xmp:Label><rdf:value>x</rdf:value></xmp:Label>")), std::nullopt},
      {"xml:lang on a simple property", wrapped(description("", "<xmp:Label xml:lang='en'>x</xmp:Label>")),
       std::nullopt},
      {"structure in xmp", wrapped(description("", "<xmp:Thing rdf:parseType='Resource'><st:w>1</st:w></xmp:Thing>")),
       std::nullopt},
      {"language alternative in xmp",
       wrapped(description("", "<xmp:Label><rdf:Alt><rdf:li xml:lang='x-default'>x</rdf:li></rdf:Alt></xmp:Label>")),
       std::nullopt},
      {"alias", wrapped(description("xmp:Title='x'")), std::nullopt},
      {"alias into xmp",
       wrapped("<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
               "tiff:DateTime='2020-01-01'/>"),
       std::nullopt},
      {"type marker", wrapped(description("xmp:Label='type=Bag x'")), std::nullopt},
      {"mixed content", wrapped(description("", "<exif:Flash>x<rdf:Bag/></exif:Flash>")), std::nullopt},
      {"differing rdf:about",
       wrapped(description("xmp:Rating='1'") + "<rdf:Description rdf:about='other' " + kNs + " xmp:Label='x'/>"),
       std::nullopt},
      {"property in no namespace", wrapped(description("", "<Label>x</Label>")), std::nullopt},
      {"property in the RDF namespace", wrapped(description("", "<rdf:Label>x</rdf:Label>")), std::nullopt},
      {"prefix xmp bound elsewhere",
       wrapped("<rdf:Description rdf:about='' xmlns:xmp='http://example.com/' xmp:Rating='1'/>"), std::nullopt},
      {"xmp namespace without its slash",
       wrapped("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='1'"
               " xmlns:mm='http://ns.adobe.com/xap/1.0' mm:Label='x'/>"),
       std::nullopt},
      {"description without rdf:about",
       wrapped(description("xmp:Rating='1'") + "<rdf:Description " + kNs + " xmp:Label='x'/>"),
       Texts{{"xmp:Label", "x"}, {"xmp:Rating", "1"}}},
      {"DOCTYPE", "<!DOCTYPE x [<!ENTITY e 'Red'>]>" + wrapped(description("xmp:Label='&e;'")), std::nullopt},
      {"other encoding", "<?xml version='1.0' encoding='ISO-8859-1'?>" + wrapped(description("xmp:Rating='2'")),
       std::nullopt},
      {"UTF-16 byte order mark", "\xFF\xFE" + wrapped(description("xmp:Rating='2'")), std::nullopt},
      {"bad XML", wrapped(description("xmp:Rating='2'")).substr(0, 200), std::nullopt},
      {"not UTF-8", wrapped(description("xmp:Label='\xE9t\xE9'")), std::nullopt},
      {"control characters", wrapped(description("xmp:Label='a\x7F'", "<xmp:Nickname>&#x85;</xmp:Nickname>")),
       std::nullopt},
      {"comment inside", wrapped(description("", "<!-- c --><xmp:Rating>1</xmp:Rating>")), std::nullopt},
      {"no rdf:RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<XmpPacketReading> read = readXmpPacket(c.packet);
    // Must be an ASSERT: it guarantees that `c.texts` holds a value wherever `read` does, before
    // it is dereferenced below. A mismatch ends the whole test, so the later rows do not run.
    ASSERT_EQ(read.has_value(), c.texts.has_value());
    if (read) {
      EXPECT_EQ(read->texts, *c.texts);
    }
    // The result is not needed, since acceptance was settled above; for rows that decline, this
    // returns without asking exiv2.
    expectAgreement(c.packet);
  }
}

// Collects packets from the whole fixture tree: .xmp files whole, and the XMP embedded in files
// that begin as JPEGs, whatever their extension. Both lists must grow together, because callers
// find a packet's name by its index.
std::vector<std::string> fixturePackets(const std::string& fixtures, std::vector<std::string>* names) {
  std::vector<std::string> packets;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), fixtures).string();
    if (entry.path().extension() == ".xmp") {
      packets.push_back(contentsOf(entry.path().string()));
      names->push_back(relative);
      continue;
    }
    const std::string bytes = contentsOf(entry.path().string());
    // The size test comes first so that the two index reads stay inside the string. FF D8 is the
    // JPEG start-of-image marker; files without it are passed over.
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xD8') continue;
    const JpegHeaderScan scan = scanJpegHeader(bytes);
    if (scan.status != JpegHeaderStatus::complete || !scan.header.xmpPacket) continue;
    // Builds a string of its own for the list, since `bytes` is gone at the end of this iteration.
    packets.emplace_back(*scan.header.xmpPacket);
    names->push_back(relative + " (embedded)");
  }
  return packets;
}

std::string lightroomSidecar(const std::string& fixtures) { return contentsOf(fixtures + "/xmp/IMG_5910.xmp"); }

// The scan's sidecars: the Lightroom sample with a rating and label written in, as the benchmark does.
std::string withRatingAndLabel(std::string sidecar, int rating, const std::string& label) {
  // Only the first occurrence is replaced: with rating 4 and label Red, xmp:Rating="3" becomes
  // xmp:Rating="4" xmp:Label="Red". Without that exact text the sidecar comes back unchanged, and
  // no error tells the caller. The label is not escaped, so it must be fit for a double-quoted
  // attribute.
  const std::string original = "xmp:Rating=\"3\"";
  const std::size_t at = sidecar.find(original);
  if (at == std::string::npos) return sidecar;
  sidecar.replace(at, original.size(), "xmp:Rating=\"" + std::to_string(rating) + "\" xmp:Label=\"" + label + "\"");
  return sidecar;
}

TEST(XmpPacket, AgreesWithExiv2OnEveryFixtureAndSamplePacket) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  std::vector<std::string> names;
  std::vector<std::string> packets = fixturePackets(fixtures, &names);
  const std::string lightroom = lightroomSidecar(fixtures);
  // Without this text withRatingAndLabel would return the sample untouched, and the six labelled
  // packets below would all be the same plain sidecar.
  ASSERT_NE(lightroom.find("xmp:Rating=\"3\""), std::string::npos);
  for (const char* label : {"", "Red", "Yellow", "Green", "Blue", "Purple"}) {
    packets.push_back(withRatingAndLabel(lightroom, 4, label));
    names.push_back(std::string("benchmark sidecar ") + label);
  }
  // Covers no properties at all, a rating alone, a negative rating with a label outside ASCII, and
  // a label that is present but empty.
  for (const std::map<std::string, std::string>& attributes : std::vector<std::map<std::string, std::string>>{
           {}, {{"xmp:Rating", "5"}}, {{"xmp:Rating", "-1"}, {"xmp:Label", "\xE7\xBA\xA2"}}, {{"xmp:Label", ""}}}) {
    packets.push_back(testing::sidecarPacket(attributes));
    names.push_back("sidecarPacket");
  }
  std::size_t accepted = 0;
  std::vector<std::string> declined;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (expectAgreement(packets[i])) {
      ++accepted;
    } else {
      declined.push_back(names[i]);
    }
  }
  std::string list;
  for (const std::string& name : declined) list += "\n  " + name;
  std::printf("direct XMP reader: %zu of %zu packets read, declined:%s\n", accepted, packets.size(), list.c_str());
  EXPECT_TRUE(readXmpPacket(lightroom).has_value());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // The generated packets must be read directly, not merely agree. They are recognised by name,
    // so the names given above and these two tests have to change together.
    if (names[i].starts_with("benchmark") || names[i] == "sidecarPacket") {
      EXPECT_TRUE(readXmpPacket(packets[i]).has_value()) << names[i];
    }
  }
  // Three quarters without integer division: of 10 packets, 8 accepted gives 32 >= 30 and passes,
  // while 7 gives 28 and fails. This catches a reader that agrees only because it declines too
  // much.
  EXPECT_GE(accepted * 4, packets.size() * 3) << "declined:" << list;
}

// Damaged copies of real packets: wherever the direct reader still accepts, exiv2 must read the
// same rating and label.
TEST(XmpPacket, DamagedPacketsReadAsExiv2ReadsThemOrDecline) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // The seeds differ in form, so that damage reaches both attribute and element properties as well
  // as an array.
  std::vector<std::string> seeds = {lightroomSidecar(fixtures),
                                    testing::sidecarPacket({{"xmp:Rating", "2"}, {"xmp:Label", "Red"}}),
                                    wrapped(description("",
                                                        "<xmp:Rating>4</xmp:Rating><xmp:Label>Blue</xmp:Label>"
                                                        "<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>"
                                                        "</dc:subject>"))};
  // Fragments chosen to touch the reader's rules: stray markup, a second label, exiv2's "type="
  // marker, control characters and a NUL byte.
  const char* inserts[] = {"<",        ">",
                           "&amp;",    "\"",
                           "'",        " ",
                           "\n",       "/",
                           "rdf:",     "xmp:",
                           "type=",    "<xmp:Label>x</xmp:Label>",
                           "<rdf:li>", "</rdf:Description>",
                           "\xC3\xA9", "\x7F",
                           "&#x85;",   "\0"};
  // A fixed seed, with the generator's output used directly through %, gives the same damage on
  // each run as long as the seeds and the order of the calls stay the same.
  std::mt19937 random(20261216);
  std::size_t accepted = 0;
  std::size_t tried = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string damaged = seed;
      const int changes = 1 + static_cast<int>(random() % 3);
      // One to three changes, each applied to the result of the one before. The emptiness check
      // keeps the modulo below from dividing by zero once everything has been erased.
      for (int change = 0; change < changes && !damaged.empty(); ++change) {
        const std::size_t at = random() % damaged.size();
        switch (random() % 4) {
          case 0:
            damaged.erase(at, 1 + random() % 8);
            break;
          case 1: {
            const char* insert = inserts[random() % std::size(inserts)];
            // strlen gives 0 for the "\0" entry, so the minimum of 1 is what makes it insert a
            // single NUL byte.
            damaged.insert(at, insert, std::max<std::size_t>(1, std::strlen(insert)));
            break;
          }
          case 2:
            damaged[at] = static_cast<char>(random());
            break;
          default: {
            // Swap two tags (or the text between two angle brackets).
            const std::size_t a = damaged.find('<', at);
            // Passes npos on when there is no first tag, so that one check below covers both
            // searches.
            const std::size_t b = a == std::string::npos ? a : damaged.find('<', a + 1);
            if (b == std::string::npos) break;
            const std::size_t aEnd = damaged.find('>', a);
            const std::size_t bEnd = damaged.find('>', b);
            // With `aEnd` beyond `b` the first '<' has no '>' of its own and the two ranges would
            // overlap. The break leaves only the switch, so the round goes on with this change
            // skipped.
            if (aEnd == std::string::npos || bEnd == std::string::npos || aEnd > b) break;
            const std::string first = damaged.substr(a, aEnd + 1 - a);
            const std::string second = damaged.substr(b, bEnd + 1 - b);
            // The later range goes first, so that offset `a` still holds for the second
            // replacement. In "<a>x<b/>" the steps give "<a>x<a>" and then "<b/>x<a>".
            damaged.replace(b, second.size(), first);
            damaged.replace(a, first.size(), second);
          }
        }
      }
      SCOPED_TRACE(damaged);
      ++tried;
      accepted += expectAgreement(damaged);
      // Stops at the first disagreement, whose packet the trace prints; otherwise up to 1200
      // damaged packets could each report the same fault.
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("damaged packets: %zu of %zu read directly\n", accepted, tried);
  // If every damaged packet were declined, nothing would have been compared and the test would
  // pass without proving anything.
  EXPECT_GT(accepted, 0u);
}

// The image layer keeps exiv2's rules around the reader: an embedded set is present only when
// the packet holds some property, a stand-alone packet of whitespace is not XMP.
TEST(XmpPacket, ImageLayerKeepsExiv2sPresenceRules) {
  // The two flags differ for well-formed packets without properties: embedded, they count as no
  // XMP, while on their own they still parse to a metadata object.
  struct Case {
    const char* name;
    std::string packet;
    bool embeddedPresent;
    bool standAlonePresent;
  };
  const std::vector<Case> cases = {
      {"no description", wrapped(""), false, true},
      {"description without properties", wrapped("<rdf:Description rdf:about=''/>"), false, true},
      {"another namespace only", wrapped(description("dc:format='image/jpeg'")), true, true},
      {"rating", wrapped(description("xmp:Rating='2'")), true, true},
      {"whitespace", " \n\t", false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmbeddedXmp embedded = decodeEmbeddedXmp(c.packet);
    // Absence is not failure: even the whitespace and empty packets must come back without the
    // failed flag.
    EXPECT_FALSE(embedded.failed);
    EXPECT_EQ(embedded.xmp.has_value(), c.embeddedPresent);
    // The empty packet is checked only against the table; the others are also held to exiv2's own
    // count of entries.
    if (!c.packet.empty()) {
      const std::optional<Exiv2Reading> exiv2 = readWithExiv2(c.packet);
      EXPECT_EQ(embedded.xmp.has_value(), exiv2 && exiv2->entries > 0);
    }
    const std::optional<XmpMetadata> standAlone = XmpMetadata::parse(c.packet);
    EXPECT_EQ(standAlone.has_value(), c.standAlonePresent);
    if (standAlone) {
      // Searching the packet for the word is enough here, because only the rating row contains
      // "Rating"; a new row that uses it in another sense would break this check.
      EXPECT_EQ(standAlone->text("xmp:Rating").has_value(), c.packet.find("Rating") != std::string::npos);
    }
  }
}

// The fuzz target's seeds replay here, checked against exiv2.
TEST(XmpPacket, FuzzSeedsAgreeWithExiv2) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS_DIR "/xmp_packet")) {
    SCOPED_TRACE(entry.path().string());
    expectAgreement(contentsOf(entry.path().string()));
    ++seeds;
  }
  // An empty corpus folder would otherwise let the test pass with nothing replayed.
  EXPECT_GT(seeds, 0u);
}

}  // namespace
}  // namespace tavrin

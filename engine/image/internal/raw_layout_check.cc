// The layout of RAW containers, checked against the file's size: a card that ended a file early
// leaves the tables intact and the data they point to short, which LibRaw does not always say
// (it may fill the rest, or not know the format at all). Only what a cut file breaks is
// checked: strips, tiles and embedded JPEGs of TIFF-based formats, the boxes of ISO media files
// (CR3) and the chunks their tracks point to, the heap of CIFF (CRW), the blocks of RAF and
// the directory of X3F. Pointers between tables (the next IFD, sub-IFDs) that lead outside the
// file are passed over: editors leave them stale.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "engine/image/internal/decode_checks.h"

namespace tavrin {
namespace {

constexpr const char* kCutShort = "文件提前结束";
constexpr const char* kBadLayout = "文件结构损坏";
// A camera's file has a handful of IFDs; a crafted one could name millions.
constexpr std::size_t kPendingAtMost = 256;

// Values in the file's byte order; 0 outside the file.
class Bytes {
 public:
  Bytes(std::string_view bytes, bool little) : bytes_(bytes), little_(little) {}
  std::size_t size() const { return bytes_.size(); }
  bool fits(std::uint64_t at, std::uint64_t length) const { return at <= size() && length <= size() - at; }
  std::uint32_t u16(std::uint64_t at) const {
    if (!fits(at, 2)) return 0;
    return little_ ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
  }
  std::uint32_t u32(std::uint64_t at) const {
    if (!fits(at, 4)) return 0;
    return little_ ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  }
  std::uint64_t u64(std::uint64_t at) const {
    return little_ ? u32(at) | std::uint64_t{u32(at + 4)} << 32 : std::uint64_t{u32(at)} << 32 | u32(at + 4);
  }
  std::string_view view(std::uint64_t at, std::uint64_t length) const { return bytes_.substr(at, length); }

 private:
  std::uint32_t byte(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::string_view bytes_;
  bool little_;
};

std::uint32_t typeSize(std::uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// TIFF and the formats built on it (CR2, NEF, ARW, DNG, GPR, PEF, ORF, RW2, ...).
class TiffLayout {
 public:
  TiffLayout(std::string_view bytes, bool little) : file_(bytes, little) {}

  std::optional<std::string> check(std::uint32_t first) {
    std::vector<std::uint32_t> pending{first};
    while (!pending.empty() && visited_.size() < 64) {
      const std::uint32_t ifd = pending.back();
      pending.pop_back();
      if (ifd == 0 || !visited_.insert(ifd).second) continue;
      if (std::optional<std::string> damage = checkIfd(ifd, pending)) return damage;
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    std::uint32_t tag, type, count;
    std::uint64_t valueAt;  // where the values lie: in the entry, or at its offset
  };

  std::uint32_t u16(std::uint64_t at) const { return file_.u16(at); }

  std::vector<std::uint32_t> values(const Entry& entry) const {
    std::vector<std::uint32_t> got;
    const std::uint32_t size = typeSize(entry.type);
    if (size != 2 && size != 4) return got;
    for (std::uint32_t i = 0; i < entry.count && i < 1u << 20; ++i) {
      const std::uint64_t at = entry.valueAt + std::uint64_t{i} * size;
      if (!file_.fits(at, size)) break;
      got.push_back(size == 2 ? u16(at) : file_.u32(at));
    }
    return got;
  }

  std::optional<std::string> checkIfd(std::uint32_t ifd, std::vector<std::uint32_t>& pending) {
    if (!file_.fits(ifd, 2)) return std::nullopt;  // a pointer outside the file: see above
    const std::uint32_t count = u16(ifd);
    if (!file_.fits(ifd + 2, std::uint64_t{count} * 12)) return kCutShort;
    std::vector<std::uint32_t> offsets, lengths;
    std::optional<std::uint32_t> jpegAt, jpegLength;
    std::uint32_t compression = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
      Entry entry{u16(at), u16(at + 2), file_.u32(at + 4), at + 8};
      const std::uint64_t bytes = std::uint64_t{typeSize(entry.type)} * entry.count;
      if (bytes > 4) entry.valueAt = file_.u32(at + 8);
      switch (entry.tag) {
        case 0x103:
          compression = values(entry).empty() ? 0 : values(entry).front();
          break;
        case 0x111:
        case 0x144:
          offsets = values(entry);
          if (bytes > 4 && !file_.fits(entry.valueAt, bytes)) return kCutShort;
          break;
        case 0x117:
        case 0x145:
          lengths = values(entry);
          if (bytes > 4 && !file_.fits(entry.valueAt, bytes)) return kCutShort;
          break;
        case 0x201:
          if (!values(entry).empty()) jpegAt = values(entry).front();
          break;
        case 0x202:
          if (!values(entry).empty()) jpegLength = values(entry).front();
          break;
        case 0x14A:
          for (const std::uint32_t sub : values(entry))
            if (pending.size() < kPendingAtMost) pending.push_back(sub);
          break;
        default:
          break;
      }
    }
    const std::uint32_t next = file_.u32(ifd + 2 + std::uint64_t{count} * 12);
    if (next != 0 && pending.size() < kPendingAtMost) pending.push_back(next);

    for (std::size_t i = 0; i < offsets.size() && i < lengths.size(); ++i) {
      if (lengths[i] == 0) continue;
      if (!file_.fits(offsets[i], lengths[i])) return kCutShort;
      // JPEG-compressed strips and tiles (lossless in CR2 and most DNGs) carry byte stuffing.
      const std::string_view strip = file_.view(offsets[i], lengths[i]);
      const bool jpeg = (compression == 7 || compression == 6) && strip.size() >= 2 &&
                        static_cast<unsigned char>(strip[0]) == 0xFF && static_cast<unsigned char>(strip[1]) == 0xD8;
      if (jpeg) {
        if (std::optional<std::string> damage = losslessJpegStreamDamage(strip)) return damage;
      }
    }
    if (jpegAt && jpegLength && *jpegLength > 0 && !file_.fits(*jpegAt, *jpegLength)) return kCutShort;
    return std::nullopt;
  }

  Bytes file_;
  std::set<std::uint32_t> visited_;
};

// ISO base media (CR3): every box fits in its parent; the chunks the tracks name lie inside
// the file.
class MediaLayout {
 public:
  explicit MediaLayout(std::string_view bytes) : file_(bytes, false) {}

  std::optional<std::string> check() { return boxes(0, file_.size(), 0); }

 private:
  std::optional<std::string> boxes(std::uint64_t from, std::uint64_t end, int depth) {
    std::uint64_t at = from;
    while (at < end) {
      if (end - at < 8) return kCutShort;
      std::uint64_t size = file_.u32(at);
      std::uint64_t header = 8;
      const std::string_view type = file_.view(at + 4, 4);
      if (size == 1) {
        if (end - at < 16) return kCutShort;
        size = file_.u64(at + 8);
        header = 16;
      } else if (size == 0) {
        size = end - at;
      }
      if (size < header) return kBadLayout;
      if (size > end - at) return kCutShort;
      if (depth < 6 && (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl")) {
        if (std::optional<std::string> damage = boxes(at + header, at + size, depth + 1)) return damage;
      } else if (type == "stsz") {
        sampleSizes(at + header, at + size);
      } else if (type == "co64" || type == "stco") {
        if (std::optional<std::string> damage = chunks(at + header, at + size, type == "co64")) return damage;
      }
      at += size;
    }
    return std::nullopt;
  }

  // One sample per chunk in CR3's tracks; the sizes come before the offsets in each track.
  void sampleSizes(std::uint64_t from, std::uint64_t end) {
    sizes_.clear();
    if (end - from < 12) return;
    const std::uint32_t fixed = file_.u32(from + 4);
    const std::uint32_t count = file_.u32(from + 8);
    for (std::uint32_t i = 0; i < count && i < 4096; ++i)
      sizes_.push_back(fixed != 0 ? fixed
                                  : (from + 12 + 4 * std::uint64_t{i} + 4 <= end ? file_.u32(from + 12 + 4 * i) : 0));
  }

  std::optional<std::string> chunks(std::uint64_t from, std::uint64_t end, bool wide) {
    if (end - from < 8) return std::nullopt;
    const std::uint32_t count = file_.u32(from + 4);
    const std::uint64_t width = wide ? 8 : 4;
    for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
      const std::uint64_t at = from + 8 + i * width;
      if (at + width > end) break;
      const std::uint64_t offset = wide ? file_.u64(at) : file_.u32(at);
      const std::uint64_t length = i < sizes_.size() ? sizes_[i] : 1;
      if (!file_.fits(offset, length)) return kCutShort;
    }
    sizes_.clear();
    return std::nullopt;
  }

  Bytes file_;
  std::vector<std::uint32_t> sizes_;
};

// CIFF (CRW): the heap's table sits at its end, found through the heap's last four bytes.
// `entries` bounds the walk over all heaps, which a crafted file could nest into one another.
std::optional<std::string> ciffHeapDamage(const Bytes& file, std::uint64_t start, std::uint64_t length, int depth,
                                          int& entries) {
  if (length < 4 || depth > 8) return kBadLayout;
  const std::uint32_t table = file.u32(start + length - 4);
  if (table > length - 4) return kCutShort;
  const std::uint32_t count = file.u16(start + table);
  if (std::uint64_t{table} + 2 + std::uint64_t{count} * 10 > length - 4) return kCutShort;
  for (std::uint32_t i = 0; i < count && ++entries < 100'000; ++i) {
    const std::uint64_t entry = start + table + 2 + std::uint64_t{i} * 10;
    const std::uint32_t tag = file.u16(entry);
    if ((tag >> 14) != 0) continue;  // the value is in the entry itself
    const std::uint32_t size = file.u32(entry + 2);
    const std::uint32_t offset = file.u32(entry + 6);
    if (std::uint64_t{offset} + size > length) return kCutShort;
    const std::uint32_t kind = tag & 0x3800;
    if (kind == 0x2800 || kind == 0x3000) {
      if (std::optional<std::string> damage = ciffHeapDamage(file, start + offset, size, depth + 1, entries))
        return damage;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> rawLayoutDamage(std::string_view bytes) {
  const auto starts = [&](std::size_t at, std::string_view text) { return bytes.substr(at, text.size()) == text; };
  if (bytes.size() < 8) return kCutShort;
  if (starts(0, "II") || starts(0, "MM")) {
    const bool little = bytes[0] == 'I';
    if (starts(6, "HEAPCCDR") && little) {
      const Bytes file(bytes, true);
      const std::uint32_t header = file.u32(2);
      if (header >= bytes.size()) return kCutShort;
      int entries = 0;
      return ciffHeapDamage(file, header, bytes.size() - header, 0, entries);
    }
    const Bytes file(bytes, little);
    const std::uint32_t magic = file.u16(2);
    // TIFF's 42; ORF's "RO", "RS" (either order); RW2's 0x55.
    if (magic == 42 || magic == 0x4F52 || magic == 0x5352 || magic == 0x524F || magic == 0x55)
      return TiffLayout(bytes, little).check(file.u32(4));
    return std::nullopt;
  }
  if (starts(4, "ftyp")) return MediaLayout(bytes).check();
  if (starts(0, "FUJIFILM")) {
    const Bytes file(bytes, false);
    if (bytes.size() < 84 + 24) return kCutShort;
    for (std::uint64_t at = 84; at < 84 + 24; at += 8) {
      const std::uint32_t offset = file.u32(at), length = file.u32(at + 4);
      if (offset != 0 && length != 0 && !file.fits(offset, length)) return kCutShort;
    }
    return std::nullopt;
  }
  if (starts(0, "FOVb")) {
    const Bytes file(bytes, true);
    const std::uint32_t directory = file.u32(bytes.size() - 4);
    if (!file.fits(directory, 12) || bytes.substr(directory, 4) != "SECd") return kCutShort;
    const std::uint32_t count = file.u32(directory + 8);
    for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
      const std::uint64_t entry = directory + 12 + std::uint64_t{i} * 12;
      if (!file.fits(entry, 12)) return kCutShort;
      if (!file.fits(file.u32(entry), file.u32(entry + 4))) return kCutShort;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin

// The JPEG marker codes the engine's header walks look for.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <cstdint>

namespace tavrin::jpeg_markers {

inline constexpr std::uint8_t kApp1 = 0xE1;   // EXIF, XMP
inline constexpr std::uint8_t kApp2 = 0xE2;   // ICC profile, multi-picture index
inline constexpr std::uint8_t kApp13 = 0xED;  // Photoshop IRB, IPTC
inline constexpr std::uint8_t kComment = 0xFE;
inline constexpr std::uint8_t kStartOfScan = 0xDA;

}  // namespace tavrin::jpeg_markers

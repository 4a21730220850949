// Small real JPEG files with chosen metadata, written with exiv2, for tests that must not depend
// on the camera fixtures.
#pragma once

#include <map>
#include <string>

namespace tavrin::testing {

// Writes a valid JPEG at `path` (creating its folders) carrying the given values, keyed as exiv2 names them:
// "Exif.Photo.DateTimeOriginal", "Exif.Image.Model", "Xmp.xmp.Rating". Aborts the test on failure.
void writeSampleJpeg(const std::string& path, const std::map<std::string, std::string>& values = {});

// Writes a JPEG of `width` × `height` pixels at `path` with libvips: a colour gradient with
// `noise` (standard deviation in 8-bit levels) added, so that its size grows with its quality.
// No metadata. Aborts the test on failure.
void writeGradientJpeg(const std::string& path, int width, int height, double noise = 0);

// An XMP sidecar packet whose rdf:Description carries the given attributes verbatim, such as
// {"xmp:Rating", "5"}.
std::string sidecarPacket(const std::map<std::string, std::string>& attributes);

}  // namespace tavrin::testing

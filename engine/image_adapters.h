// Private to the image layer: the adapters behind ImageFile. Each catches everything its library
// throws and silences what it prints. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/image_file.h"

namespace tavrin {

// Sets exiv2 up once for the process (quiet, BMFF on, XMP toolkit locked); every use of exiv2
// calls it first.
void startExiv2();

// exiv2: nullptr when it does not recognise the file; a source without properties when it
// recognises the file but cannot read its metadata.
std::unique_ptr<ImageFile::Source> openWithExiv2(const std::string& path);
// exiv2's XMP parser on a stand-alone packet.
std::optional<XmpMetadata> parseXmpWithExiv2(std::string_view packet);

// LibRaw: nullptr unless it identifies the file as a RAW image.
std::unique_ptr<ImageFile::Source> openWithLibRaw(const std::string& path);

// The EXIF orientation for LibRaw's flip code; absent for codes it does not use.
std::optional<int> orientationOfFlip(int flip);

// Library texts as UTF-8: valid UTF-8 stays as it is, anything else is read as Latin-1.
std::string utf8FromLibraryText(std::string_view bytes);

}  // namespace tavrin

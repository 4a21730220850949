// libFuzzer target for the record decoders: any bytes read back from a JSON file the engine owns
// (copy and scan cache records, the number-list history, the archive list, last-job.json) or
// from a command's record argument decode or fail with the decoding error, and whatever decodes
// encodes again and reads back the same. The seed corpus is fuzz/corpus/record_json; the unit
// tests replay it through this same function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/records/file_stamp.h"
#include "engine/records/record_json.h"
#include "engine/records/scan_record.h"

namespace {

template <typename T>
void decodeAndBack(std::string_view text) {
  T value{};
  try {
    value = tavrin::decodeText<T>(text);
  } catch (const tavrin::Error&) {
    return;  // refused with the decoding error, as a damaged file is
  }
  const std::string again = tavrin::encodeText(value);
  if (tavrin::encodeText(tavrin::decodeText<T>(again)) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decodeAndBack<CopyRecord>(text);
  decodeAndBack<ScanRecord>(text);
  decodeAndBack<std::vector<NumberList>>(text);
  decodeAndBack<std::vector<Archive>>(text);
  decodeAndBack<Progress>(text);
  decodeAndBack<std::vector<Photo>>(text);
  decodeAndBack<ExportOptions>(text);
  decodeAndBack<std::map<std::string, ImportDestination>>(text);
  decodeAndBack<DirectoryCompareReport>(text);
  return 0;
}

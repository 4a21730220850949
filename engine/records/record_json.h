// The JSON form of every record, and the generic encode and decode of records, lists of
// records and text-keyed maps of records. Encoding is compact, omits absent fields and refuses
// text that is not UTF-8; decoding follows the strict rules of json_fields.h. Both throw Error
// (domain "JSON"). Thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/json_fields.h"
#include "engine/records/records.h"

namespace tavrin {

Json toJson(const Photo&);
Json toJson(const ScanProgress&);
Json toJson(const ExportOptions&);
Json toJson(const ImportDestination&);
Json toJson(const FolderVerification&);
Json toJson(const BackupProgress&);
Json toJson(const Progress&);
Json toJson(const CompareItem&);
Json toJson(const CompareIssue&);
Json toJson(const DirectoryCompareReport&);
Json toJson(const CompareConflict&);
Json toJson(const NumberList&);
Json toJson(const Archive&);

void fromJson(const Json&, Photo&);
void fromJson(const Json&, ScanProgress&);
void fromJson(const Json&, ExportOptions&);
void fromJson(const Json&, ImportDestination&);
void fromJson(const Json&, FolderVerification&);
void fromJson(const Json&, BackupProgress&);
void fromJson(const Json&, Progress&);
void fromJson(const Json&, CompareItem&);
void fromJson(const Json&, CompareIssue&);
void fromJson(const Json&, DirectoryCompareReport&);
void fromJson(const Json&, CompareConflict&);
void fromJson(const Json&, NumberList&);
void fromJson(const Json&, Archive&);

template <typename T>
Json toJson(const std::vector<T>& records) {
  Json array = Json::array();
  for (const T& record : records) array.push_back(toJson(record));
  return array;
}

template <typename T>
Json toJson(const std::map<std::string, T>& records) {
  Json object = Json::object();
  for (const auto& [key, record] : records) object[key] = toJson(record);
  return object;
}

template <typename T>
void fromJson(const Json& value, std::vector<T>& records) {
  if (!value.is_array()) throw Error::jsonMalformed("应为数组");
  records.clear();
  records.reserve(value.size());
  for (const Json& element : value) fromJson(element, records.emplace_back());
}

template <typename T>
void fromJson(const Json& value, std::map<std::string, T>& records) {
  if (!value.is_object()) throw Error::jsonMalformed("应为对象");
  records.clear();
  for (const auto& [key, element] : value.items()) fromJson(element, records[key]);
}

// Compact JSON text of a plain value; throws on text that is not UTF-8.
std::string dumpJson(const Json& value);
// Parses JSON text; throws Error (domain "JSON") when it is not JSON.
Json parseJson(std::string_view text);

template <typename T>
std::string encodeText(const T& value) {
  return dumpJson(toJson(value));
}

template <typename T>
T decodeText(std::string_view text) {
  T value{};
  fromJson(parseJson(text), value);
  return value;
}

// Encodes and parses back, so that a reply carries exactly the keys the JSON form writes.
template <typename T>
Json encode(const T& value) {
  return parseJson(encodeText(value));
}

// Reads a plain value (a command argument, parsed from its message) as a record: straight from
// the value, which reads as its JSON text would, without writing that text out and parsing it
// back (a start message lists thousands of photos).
template <typename T>
T decodeValue(const Json& value) {
  T decoded{};
  fromJson(value, decoded);
  return decoded;
}

}  // namespace tavrin

// A real temporary folder for a test, removed with everything in it when the object dies.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path()/relative
  std::string at(std::string_view relative) const;
  // Writes a file at path()/relative, creating its folders; returns its full path.
  std::string write(std::string_view relative, std::string_view bytes) const;
  // Creates the folder path()/relative with its parents; returns its full path.
  std::string folder(std::string_view relative) const;

 private:
  std::string path_;
};

// Removes a tree without following symbolic links.
void removeTree(const std::string& path);
// The whole file, or aborts the test.
std::string contentsOf(const std::string& path);
// `size` bytes that look random (xorshift from `seed`, not 0), so no two photos share content
// and nothing compresses them.
std::string patternedBytes(int seed, std::size_t size);

}  // namespace tavrin::testing

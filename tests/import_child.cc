// A child process for the crash-safety test: imports every file of a card folder into a
// destination with a real engine and exits 0 when the job ended without errors.
// Usage: import_child STORE CARD DESTINATION
#include <dirent.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "engine/base/paths.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string store = argv[1];
  const std::string card = argv[2];
  const std::string destination = argv[3];

  tavrin::ImportRequest request;
  request.destination = destination;
  if (DIR* folder = ::opendir(card.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.front() == '.') continue;
      tavrin::Photo photo;
      photo.path = tavrin::joinPath(card, name);
      photo.name = name;
      photo.kind = "JPG";
      photo.sourceRoot = card;
      request.photos.push_back(photo);
    }
    ::closedir(folder);
  }
  std::sort(request.photos.begin(), request.photos.end(),
            [](const tavrin::Photo& a, const tavrin::Photo& b) { return a.name < b.name; });

  auto engine = std::make_shared<tavrin::Engine>(store);
  auto ended = std::make_shared<std::promise<tavrin::Progress>>();
  engine->setOnCompletion([ended](const tavrin::Progress& final) { ended->set_value(final); });
  try {
    engine->start(request);
  } catch (...) {
    return 3;
  }
  const tavrin::Progress final = ended->get_future().get();
  return final.errors.empty() && final.done == final.total ? 0 : 1;
}

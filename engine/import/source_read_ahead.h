// Asks the card for the start of the photo after the one being copied, on a thread of its own:
// the card reader then works on it while this photo is hashed and handed over, and the copy's
// read finds the bytes on their way. Best effort: a path that cannot be opened is left alone,
// and a hint never changes the bytes a copy reads. One caller thread.
#pragma once

#include <memory>
#include <string>

namespace tavrin {

class SourceReadAhead {
 public:
  SourceReadAhead();
  // Never waits: a hint stuck on a card that hangs ends on its own, after its owner.
  ~SourceReadAhead();
  SourceReadAhead(const SourceReadAhead&) = delete;
  SourceReadAhead& operator=(const SourceReadAhead&) = delete;

  // The start of `path` will be read soon; a path asked for before and not yet taken is
  // replaced.
  void ask(std::string path);

 private:
  struct State;
  // The thread's: it shares the state, so that it can outlive this object.
  static void hintLoop(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace tavrin

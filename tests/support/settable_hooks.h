// Engine hooks a test can set and change while its engine lives: the engine is given hooks that
// forward to these fields (empty fields do nothing).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/engine_hooks.h"

namespace tavrin::testing {

struct SettableHooks {
  std::function<void(const std::string& source, const std::string& partial)> afterPartialWritten;
  std::function<bool(std::string_view step)> exportFault;
  std::function<void(std::string& jpeg, int quality)> afterJPEGEncoded;
  std::function<bool(const Progress&)> phaseWritten;
  std::string quickLookProgram = "xdg-open";

  // Hooks that call the fields as they are at each call; `this` must outlive the engine.
  EngineHooks hooks() {
    EngineHooks forwarding;
    forwarding.afterPartialWritten = [this](const std::string& source, const std::string& partial) {
      if (afterPartialWritten) afterPartialWritten(source, partial);
    };
    forwarding.exportFault = [this](std::string_view step) { return exportFault && exportFault(step); };
    forwarding.afterJPEGEncoded = [this](std::string& jpeg, int quality) {
      if (afterJPEGEncoded) afterJPEGEncoded(jpeg, quality);
    };
    forwarding.phaseWritten = [this](const Progress& progress) { return phaseWritten && phaseWritten(progress); };
    forwarding.quickLookProgram = quickLookProgram;
    return forwarding;
  }
};

}  // namespace tavrin::testing

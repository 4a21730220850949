// The scripts that push native events into the page: a mounted card, a drag hovering, leaving
// or dropped. The page may lack the handlers; each script tests for its function first.
// Thread-safe (pure text).
#pragma once

#include <string>
#include <vector>

namespace tavrin {

std::string volumeMountedScript(const std::string& path);
std::string dragHoverScript(double x, double y);
std::string dragClearScript();
std::string dropScript(const std::vector<std::string>& paths, double x, double y);

// The shortest decimal text that reads back as `value`, always with a fractional part
// ("120.0", "45.5").
std::string coordinateText(double value);

}  // namespace tavrin

// tavrin-mount-helper APPLICATION [--prime]: started by the user's service manager when the
// volumes under the mount roots change. Exit status 0 always; prints nothing.
#include <string>
#include <vector>

#include "agent/card_mount_agent.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    tavrin::runCardMountAgent(arguments, tavrin::cardMountAgentSetup());
  } catch (...) {
    // Nothing is reported: the next volume change runs the agent again.
  }
  return 0;
}

#include "bridge/card_open_app.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/user_folders.h"

extern char** environ;

namespace tavrin {
namespace {

constexpr const char* kServiceRefused = "无法更新插卡启动设置，请检查登录项权限";

// One argument of a unit file's setting, double-quoted: the C escapes of systemd's quoting,
// "%%" for a percent sign (specifiers) and, where variables are expanded, "$$" for a dollar.
std::string quoted(const std::string& text, bool expandsVariables) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else if (c == '$' && expandsVariables) {
      out += "$$";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The command line that runs the agent. systemd takes the program's own path without escapes
// or variables, and refuses one with a quote, a backslash or a control character; such a path
// is handed to env as an argument instead.
std::string agentCommandLine(const std::string& agentPath, const std::string& applicationPath) {
  const bool plain = std::none_of(agentPath.begin(), agentPath.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  const std::string program = plain ? quoted(agentPath, false) : "/usr/bin/env " + quoted(agentPath, true);
  return program + " " + quoted(applicationPath, true);
}

// Runs a program with its output on /dev/null and waits for it; the exit status, or -1 when it
// ended by a signal. Throws Error (domain "POSIX") when it cannot be started.
int runAndWait(const std::vector<std::string>& argv, bool searchPath) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = searchPath ? ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ)
                                 : ::posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw Error::posix(started);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw Error::posix(errno);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// systemctl --user with the arguments; a failing exit is the service manager refusing.
void systemctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"systemctl", "--user"});
  if (runAndWait(arguments, true) != 0) throw Error::tavrin(kServiceRefused);
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string cardMountAgentPath(const std::string& applicationPath) {
  const std::size_t slash = applicationPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : applicationPath.substr(0, slash);
  return folder + "/tavrin-mount-helper";
}

std::string userUnitFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config") + "/systemd/user"; }

std::string cardMountPathUnitText() {
  return std::string(
             "[Unit]\n"
             "Description=Tavrin 插卡自动打开\n"
             "\n"
             "[Path]\n"
             "# The udisks2 mount roots: a card's mount folder appears in one of them.\n"
             "PathChanged=/run/media/%u\n"
             "PathChanged=/media/%u\n"
             "Unit=") +
         kCardMountServiceUnit +
         "\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

std::string cardMountServiceUnitText(const std::string& agentPath, const std::string& applicationPath,
                                     const std::string& dataFolder) {
  const std::string run = "ExecStart=" + agentCommandLine(agentPath, applicationPath) + "\n";
  return "[Unit]\n"
         "Description=Tavrin 插卡自动打开\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "Environment=" +
         quoted("XDG_DATA_HOME=" + dataFolder, false) + "\n" + run + "ExecStart=/bin/sleep 2\n" + run +
         "# The application the agent starts outlives the service.\n"
         "KillMode=process\n"
         "TimeoutStartSec=60\n";
}

void cardOpenApp(bool enabled, const std::string& applicationPath, Settings& settings) {
  const std::string folder = userUnitFolder();
  const std::string pathUnit = folder + "/" + kCardMountPathUnit;
  const std::string serviceUnit = folder + "/" + kCardMountServiceUnit;
  const bool registered = exists(pathUnit);
  if (registered) {
    // It may not be loaded at all; a failure here changes nothing.
    try {
      systemctl({"disable", "--now", kCardMountPathUnit});
    } catch (const Error&) {
    }
  }
  if (enabled) {
    const std::string agent = cardMountAgentPath(applicationPath);
    if (!isExecutableFile(agent)) throw Error::tavrin("安装包缺少插卡启动组件", 2);
    runAndWait({agent, applicationPath, "--prime"}, false);
    createFolders(folder);
    writeFileAtomically(serviceUnit,
                        cardMountServiceUnitText(agent, applicationPath, xdgFolder("XDG_DATA_HOME", ".local/share")));
    writeFileAtomically(pathUnit, cardMountPathUnitText());
    systemctl({"daemon-reload"});
    systemctl({"enable", "--now", kCardMountPathUnit});
  } else {
    ::unlink(pathUnit.c_str());
    ::unlink(serviceUnit.c_str());
    if (registered) {
      try {
        systemctl({"daemon-reload"});
      } catch (const Error&) {
      }
    }
  }
  settings.set(kCardOpenAppKey, enabled);
}

}  // namespace tavrin

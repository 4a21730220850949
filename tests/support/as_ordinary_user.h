// Runs the calling thread's file access as an ordinary user when the tests run as root, so
// permission checks apply (the file-system user id is per thread and drops the capability to
// override permissions). Does nothing for a test run by an ordinary user.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace tavrin::testing {

class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() == 0) ::setfsuid(65534);
  }
  ~AsOrdinaryUser() {
    if (::geteuid() == 0) ::setfsuid(0);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
};

}  // namespace tavrin::testing

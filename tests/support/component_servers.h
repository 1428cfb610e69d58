// Component servers registered into a registry of the test's own, so that a test can
// create components by class id without the build's registry (which waits for every
// component of the tree, and which the sanitizer builds do not make):
//
//   testsupport::OwnRegistry registry({TICKWELL_PATH, PICTOR_PATH});
//   CoCreateInstance(CLSID_Pictor, ...);
//
// The previous registry root comes back when the object goes. Library
// `trelo_test_components`; the test names the servers' files (`$<TARGET_FILE:...>`).
#pragma once
#include <initializer_list>
#include <string>

#include "platform/registry/registry.h"

namespace testsupport {

class OwnRegistry {
 public:
  explicit OwnRegistry(std::initializer_list<std::string> servers = {});
  OwnRegistry(const OwnRegistry&) = delete;
  OwnRegistry& operator=(const OwnRegistry&) = delete;
  // Loads the server (it stays loaded) and runs its own registration, as the installer
  // does; a failure fails the test.
  void Register(const std::string& server);
  // Each server of a comma-separated list of paths (a build's $<JOIN:...,$<COMMA>>).
  void RegisterList(const std::string& commaSeparated);
  const std::string& path() const { return root_.path(); }

 private:
  reg::ScopedTempRoot root_;
};

}  // namespace testsupport

/*
 * Servers register into the temporary root, constructed before the constructor's body runs; one
 * failure does not stop the rest.
 */
#include "tests/support/component_servers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/com_object.h"

namespace testsupport {

OwnRegistry::OwnRegistry(std::initializer_list<std::string> servers) {
  for (const auto& s : servers) Register(s);
}

void OwnRegistry::Register(const std::string& server) {
  std::string why;
  EXPECT_EQ(com::CallServerEntry(server, com::ServerEntry::kRegister, &why), S_OK) << server << ": " << why;
}

void OwnRegistry::RegisterList(const std::string& list) {
  for (size_t at = 0; at <= list.size();) {
    // The last item has no comma, so npos is cut to the size; "a,,b" registers a and b.
    const size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) Register(list.substr(at, comma - at));
    at = comma + 1;
  }
}

}  // namespace testsupport

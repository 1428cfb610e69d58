// The program folder as it would be installed: every component server in it registers
// into a registry of its own, each class it registers is then found by class id and
// served by that server, and unregistering takes every class away again. A server that
// does not load, registers nothing, names another file or leaves classes behind fails.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> ServersInProgramFolder() {
  const char* bin = std::getenv("TRELO_BIN_DIR");
  std::vector<fs::path> out;
  if (!bin) return out;
  for (auto& e : fs::directory_iterator(bin))
    if (e.is_regular_file() && e.path().extension() == ".so") out.push_back(fs::canonical(e.path()));
  return out;
}


std::vector<std::string> RegisteredClasses() {
  auto classes = reg::Key::Open(HKEY_CLASSES_ROOT, "CLSID");
  return classes ? classes->SubKeys() : std::vector<std::string>{};
}

TEST(ProgramFolder, EveryComponentServerRegistersServesItsClassesAndUnregisters) {
  const std::vector<fs::path> servers = ServersInProgramFolder();
  ASSERT_GE(servers.size(), 10u) << "the program folder holds the client's component servers";
  reg::ScopedTempRoot root;

  std::set<std::string> seen;
  for (const auto& server : servers) {
    SCOPED_TRACE(server.filename().string());
    std::string why;
    ASSERT_EQ(com::CallServerEntry(server, com::ServerEntry::kRegister, &why), S_OK) << why;
    std::vector<std::string> now = RegisteredClasses();
    std::set<std::string> added(now.begin(), now.end());
    for (const auto& c : seen) added.erase(c);
    EXPECT_FALSE(added.empty()) << "registers no class";
    for (const auto& c : added) {
      auto path = reg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\" + c + "\\InprocServer32");
      ASSERT_TRUE(path) << c;
      EXPECT_EQ(path->GetString(""), server.string()) << c;
      auto clsid = GuidFromString(c);
      ASSERT_TRUE(clsid) << c;
      ComPtr<IClassFactory> factory;
      EXPECT_EQ(CoGetClassObject(*clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()), S_OK)
          << c;
      seen.insert(c);
    }
  }

  for (const auto& server : servers) {
    std::string why;
    EXPECT_EQ(com::CallServerEntry(server, com::ServerEntry::kUnregister, &why), S_OK) << server.filename() << why;
  }
  EXPECT_EQ(RegisteredClasses(), std::vector<std::string>{});
}

}  // namespace

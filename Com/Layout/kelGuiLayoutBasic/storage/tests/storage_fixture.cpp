#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "platform/gui/text.h"

namespace storage_test {

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
  if (const char* o = std::getenv(name)) {
    had_ = true;
    old_ = o;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

EnvGuard::~EnvGuard() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void StorageTest::SetUp() {
  setenv("TRELO_HOME", folder.file("home").c_str(), 1);
  setenv("HOME", folder.path().c_str(), 1);
  storage::ForgetCameraKey();
  std::string err;
  ASSERT_TRUE(storage::EnsureSystemDatabase(&err)) << err;
  dbPath = storage::SystemDatabasePath();
  ASSERT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(dbPath).c_str()), 1);
}

void StorageTest::TearDown() {
  CloseSharedDatabase();
  storage::ForgetCameraKey();
}

int32_t RowCollector::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  std::vector<std::string> r;
  for (int i = 0; i < row.numFields(); ++i) r.push_back(row.getUtf8Field(i));
  rows.push_back(std::move(r));
  return 0;
}

}  // namespace storage_test

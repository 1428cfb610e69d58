#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"

#include <filesystem>

#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "platform/gui/text.h"

namespace storage_test {

void StorageTest::SetUp() {
  home_.emplace("TRELO_HOME", folder.file("home"));
  user_.emplace("HOME", folder.path());
  storage::ForgetCameraKey();
  std::string err;
  ASSERT_TRUE(storage::EnsureSystemDatabase(&err)) << err;
  dbPath = storage::SystemDatabasePath();
  ASSERT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(dbPath).c_str()), 1);
}

void StorageTest::TearDown() {
  CloseSharedDatabase();
  storage::ForgetCameraKey();
  user_.reset();
  home_.reset();
}

int32_t RowCollector::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  std::vector<std::string> r;
  for (int i = 0; i < row.numFields(); ++i) r.push_back(row.getUtf8Field(i));
  rows.push_back(std::move(r));
  return 0;
}

}  // namespace storage_test

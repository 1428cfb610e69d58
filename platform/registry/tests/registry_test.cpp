/*
 * Checks the registry through two doors onto one store, the reg::Key class and the Win32-style
 * calls, and in places lets one read back what the other wrote. Names are looked up in other
 * letter cases, and deleted keys are used through handles still open. Two tests go beneath both
 * doors and overwrite the JSON hive on disk, then watch how opens and writes cope with it. Another
 * forks processes that write to one key at the same time.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// gtest builds this fixture anew for each test, so root_ and the hive under it last for one test
// only.
class RegistryTest : public ::testing::Test {
 protected:
  reg::ScopedTempRoot root_;
  // Must match the file the library uses for HKEY_CURRENT_USER: the tests that damage the hive
  // write to this path directly.
  std::string HiveFile() const { return root_.path() + "/HKEY_CURRENT_USER.json"; }
};

TEST_F(RegistryTest, TypedValuesRoundTrip) {
  auto key = reg::Key::Create(HKEY_CURRENT_USER, "SOFTWARE\\Corvane\\Trelo\\Trelo-Lite");
  ASSERT_TRUE(key);
  // Holds three-byte and four-byte UTF-8 sequences; a four-byte one takes a surrogate pair in
  // UTF-16, so a conversion limited to single units would show here.
  const std::string cjk = "\xe5\xbd\x95\xe5\x83\x8f \xf0\x9f\x93\xb7 /mnt/rec";
  // Zeros inside and 0xFF: the blob must be kept by its length of 5, not up to a first zero byte.
  const uint8_t blob[] = {0, 1, 0xFF, 0, 0x7F};
  EXPECT_EQ(key->SetString("RecordingPath", cjk), 0);
  EXPECT_EQ(key->SetString("Empty", ""), 0);
  EXPECT_EQ(key->SetDword("LoginUserDbIndex", 0xFFFFFFFFu), 0);
  // Needs all 64 bits: passing through a signed number or a double on the way to JSON would change
  // it.
  EXPECT_EQ(key->SetQword("Big", 0xFEDCBA9876543210ull), 0);
  EXPECT_EQ(key->SetBinary("Blob", blob, sizeof blob), 0);

  // A second handle opened afresh reads from the file.
  auto again = reg::Key::Open(HKEY_CURRENT_USER, "software/corvane/TRELO/trelo-lite");
  // Found although the path differs in case and uses forward slashes instead of backslashes.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetString("recordingpath"), cjk);
  EXPECT_EQ(again->GetString("Empty"), "");
  EXPECT_EQ(again->GetDword("LoginUserDbIndex"), 0xFFFFFFFFu);
  EXPECT_EQ(again->GetQword("Big"), 0xFEDCBA9876543210ull);
  EXPECT_EQ(again->GetBinary("Blob"), std::vector<uint8_t>(blob, blob + sizeof blob));
  // A value of another type is not read as the asked type.
  EXPECT_FALSE(again->GetDword("RecordingPath"));
  // A 64-bit value is not cut down to 32 bits; the caller gets nothing instead.
  EXPECT_FALSE(again->GetDword("Big"));
  EXPECT_FALSE(again->GetString("Missing"));
  // Open does not make a missing key, unlike Create.
  EXPECT_FALSE(reg::Key::Open(HKEY_CURRENT_USER, "SOFTWARE\\Nobody"));
}

TEST_F(RegistryTest, Win32CallsFollowTheirContract) {
  HKEY k = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane\\Trelo\\Trelo-Lite", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &k, &disp), 0);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  DWORD absent = 0, type = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(k, u"AutoLoginUserDbIndex", nullptr, &type, reinterpret_cast<BYTE*>(&absent), &size),
            LONG(ERROR_FILE_NOT_FOUND));

  const char16_t path[] = u"/home/op/\u5f55\u50cf";
  // The size is in bytes and counts the terminator: 11 characters and a zero make 12 units, 24
  // bytes.
  ASSERT_EQ(RegSetValueExW(k, u"RecordingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path), 0);
  DWORD v = 42;
  ASSERT_EQ(RegSetValueExW(k, u"LoginUserDbIndex", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  // A REG_DWORD of 2 bytes is refused, since its size must be exactly 4.
  EXPECT_EQ(RegSetValueExW(k, u"Bad", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 2), LONG(ERROR_INVALID_PARAMETER));

  // Size query, too-small buffer, then the full text with its terminator.
  size = 0;
  // With no buffer the call succeeds and reports the bytes needed, here 24.
  EXPECT_EQ(RegQueryValueExW(k, u"RecordingPath", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof path);
  char16_t small[4];
  DWORD small_size = sizeof small;
  // The buffer has 8 bytes and 24 are needed; the call fails but still puts 24 in the size, so a
  // caller can allocate and retry.
  EXPECT_EQ(RegQueryValueExW(k, u"RecordingPath", nullptr, &type, reinterpret_cast<BYTE*>(small), &small_size),
            LONG(ERROR_MORE_DATA));
  EXPECT_EQ(small_size, sizeof path);
  char16_t back[64];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExW(k, u"RecordingPath", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), 0);
  // Building a string from back stops at the first zero, so this also relies on the terminator
  // having been stored and returned.
  EXPECT_EQ(std::u16string(back), std::u16string(path));
  DWORD got = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"LoginUserDbIndex", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(got, 42u);

  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\corvane\\trelo\\trelo-lite", 0, nullptr, 0, KEY_READ,
                            nullptr, &again, &disp), 0);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegDeleteValueW(again, u"loginuserdbindex"), 0);
  // The value was deleted through the other handle; k sees that at once, without being reopened.
  EXPECT_EQ(RegQueryValueExW(k, u"LoginUserDbIndex", nullptr, &type, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegCloseKey(again), 0);
  EXPECT_EQ(RegCloseKey(k), 0);

  // HKEY_CLASSES_ROOT is the user's Software\Classes.
  HKEY cls = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}", 0, nullptr, 0, KEY_WRITE, nullptr, &cls, nullptr), 0);
  RegCloseKey(cls);
  EXPECT_TRUE(reg::Key::Open(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{X}"));
}

TEST_F(RegistryTest, SubKeysEnumerateAndDelete) {
  auto top = reg::Key::Create(HKEY_CURRENT_USER, "A");
  ASSERT_TRUE(top);
  // Paths create their missing parents too: six keys come into being, but only B, D and E are
  // direct children of A.
  for (const char* s : {"B\\C", "D", "E\\F\\G"}) ASSERT_TRUE(top->CreateSub(s));
  EXPECT_EQ(top->SubKeys(), (std::vector<std::string>{"B", "D", "E"}));

  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &h), 0);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t name[16];
    // Going in, n is the buffer's room in characters; coming out, it is the name's length without
    // the terminator. It must be set again on every turn.
    DWORD n = 16;
    LONG r = RegEnumKeyExW(h, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == LONG(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(r, 0);
    names.emplace_back(name, n);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"B", u"D", u"E"}));
  EXPECT_EQ(RegDeleteKeyW(h, u"B"), LONG(ERROR_ACCESS_DENIED));  // it has a sub-key
  EXPECT_EQ(RegDeleteKeyW(h, u"D"), 0);
  // The lower-case name matches B, and the tree delete takes B\C along, which RegDeleteKeyW
  // refused to do.
  EXPECT_EQ(RegDeleteTreeW(h, u"b"), 0);
  EXPECT_EQ(top->SubKeys(), (std::vector<std::string>{"E"}));
  // A null sub-key name empties the key behind the handle but leaves the key itself, so top still
  // exists afterwards.
  EXPECT_EQ(RegDeleteTreeW(h, nullptr), 0);
  EXPECT_TRUE(top->Exists());
  EXPECT_TRUE(top->SubKeys().empty());
  RegCloseKey(h);

  // A handle to a key deleted under it fails softly.
  auto gone = top->CreateSub("Gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(top->DeleteTree("Gone"), 0);
  // The write reports the deletion and does not quietly create the key again.
  EXPECT_EQ(gone->SetDword("x", 1), LONG(ERROR_KEY_DELETED));
}

// Writers in several processes each add their own values; none is lost.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Made before the fork, because the children only open the key.
  ASSERT_TRUE(reg::Key::Create(HKEY_CURRENT_USER, "Shared"));
  constexpr int kProcs = 4, kEach = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto k = reg::Key::Open(HKEY_CURRENT_USER, "Shared");
      int bad = 0;
      // Every name is distinct, p2_17 for example, so one process overwriting another's update
      // would leave fewer names at the end.
      for (int i = 0; i < kEach; ++i) bad += k->SetDword("p" + std::to_string(p) + "_" + std::to_string(i), i) != 0;
      // _exit runs no destructors, so a child does not tear down its inherited copy of root_ while
      // the others still write there.
      _exit(bad ? 1 : 0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    // All children are reaped before the count below, so no write is still under way.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 processes with 40 values each: 160 names.
  EXPECT_EQ(reg::Key::Open(HKEY_CURRENT_USER, "Shared")->ValueNames().size(), size_t(kProcs * kEach));
}

TEST_F(RegistryTest, BrokenHiveIsSetAsideNotLost) {
  ASSERT_TRUE(reg::Key::Create(HKEY_CURRENT_USER, "X"));
  { std::ofstream(HiveFile(), std::ios::trunc) << "{ not json"; }
  EXPECT_FALSE(reg::Key::Open(HKEY_CURRENT_USER, "X"));  // reads as empty
  auto k = reg::Key::Create(HKEY_CURRENT_USER, "Y");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->SetDword("v", 1), 0);
  // Counts files in the root whose name marks them as a hive set aside; one is expected, so the
  // later SetDword must not set aside another.
  int aside = 0;
  DIR* d = opendir(root_.path().c_str());
  while (dirent* e = readdir(d)) aside += std::string(e->d_name).find(".corrupt-") != std::string::npos;
  closedir(d);
  EXPECT_EQ(aside, 1);
}

TEST_F(RegistryTest, KeysOfTheWrongShapeReadAsAbsent) {
  // JSON that parses but is no registry where keys and value lists should be: readers
  // find nothing there (they threw from jsoncpp before), and a writer makes the key anew.
  {
    // In a hive "k" holds the sub-keys and "v" the values, each with a type "t" and data "d". Here
    // Num is a number instead of a key, List has arrays in both places, Vals has a value whose
    // data does not fit its type, and the root's own "v" is a string.
    std::ofstream(HiveFile(), std::ios::trunc)
        << R"({"format":1,"root":{"k":{"Num":5,"List":{"k":[1,2],"v":[3]},"Vals":{"v":{"x":{"t":1,"d":7}}}},
             "v":"text"}})";
  }
  // An empty path opens the root key itself, which is usable although its value list is not.
  auto top = reg::Key::Open(HKEY_CURRENT_USER, "");
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->ValueNames().empty());
  // Num is no object, so the whole key is absent; List below is one, so it opens but has no
  // sub-keys or values.
  EXPECT_FALSE(reg::Key::Open(HKEY_CURRENT_USER, "Num"));
  auto list = reg::Key::Open(HKEY_CURRENT_USER, "List");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->SubKeys().empty());
  EXPECT_TRUE(list->ValueNames().empty());
  auto vals = reg::Key::Open(HKEY_CURRENT_USER, "Vals");
  ASSERT_TRUE(vals);
  // The name is still listed; just reading it as text fails.
  EXPECT_EQ(vals->ValueNames(), std::vector<std::string>{"x"});
  EXPECT_FALSE(vals->GetString("x"));  // a text value whose data is a number
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"List", 0, KEY_READ, &k), 0);
  char16_t name[16];
  DWORD chars = 16;
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_NO_MORE_ITEMS));
  RegCloseKey(k);
  // Creating a key beneath Num has to replace the number 5 by a real key first.
  auto num = reg::Key::Create(HKEY_CURRENT_USER, "Num\\Sub");
  ASSERT_TRUE(num);
  EXPECT_EQ(num->SetDword("n", 3), 0);
  EXPECT_EQ(num->GetDword("n"), 3u);
}

}  // namespace

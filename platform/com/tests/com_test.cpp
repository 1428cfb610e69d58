/*
 * Tests run the component layer from identifiers up to whole servers. Identifier parsing and
 * printing is checked against Python's uuid module run as a child process, and object lifetime
 * against a small class that counts its own destructions. The server tests run the registration
 * tool as a separate process on a temporary registry root, then create classes in this process, so
 * the two sides meet only through what was written there. Reference counts are compared with exact
 * numbers, so the order of AddRef, QueryInterface and Release calls within a test matters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/categories.h"
#include "platform/com/com_object.h"
#include "platform/registry/registry.h"
#include "platform/com/tests/toy.h"
#include "tests/support/test_support.h"

struct IOther : IUnknown {
  virtual int Value() = 0;

 protected:
  // Protected and not virtual: deleting through an IOther pointer does not compile, so a holder
  // can end its use only with Release.
  ~IOther() = default;
};
inline constexpr IID IID_IOther = com::MakeGuid("{C0FFEE00-1234-4321-8765-0123456789AB}");
TRELO_IID(IOther, IID_IOther)

namespace {

// Splits at newlines and drops them. A trailing newline adds no empty element: "a\nb\n" gives two
// lines, and an empty string gives none.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---------------------------------------------------------------- identifiers
TEST(Guid, TextsAgreeWithPythonUuid) {
  // The first eight are fixed: all zeros, all ones, lower and mixed case, no braces, and bytes
  // with the high bit set. The check on fresh identifiers below relies on there being exactly
  // eight.
  std::vector<std::string> inputs = {
      "{00000000-0000-0000-0000-000000000000}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
      "{6dc9a6f2-ff7f-4822-92a7-be8cad5362b6}", "970D95E9-C363-4D27-9C91-1440A7B18F7D",
      "{0002E005-0000-0000-C000-000000000046}", "{A15778DC-7333-4de6-9A08-f6bb51618ddb}",
      "{00000001-0000-0000-C000-000000000046}", "{80000000-0001-8000-00FF-0102030405FE}"};
  for (int i = 0; i < 8; ++i) inputs.push_back(GuidToString(GuidCreate()));

  // Python prints, per input: the canonical upper-case text, the little-endian field bytes, the
  // version and whether the variant is RFC 4122.
  std::vector<std::string> args = {testsupport::kPython, "-c",
                                   "import sys, uuid\n"
                                   "for a in sys.argv[1:]:\n"
                                   "    u = uuid.UUID(a)\n"
                                   "    print('{' + str(u).upper() + '}', u.bytes_le.hex(), u.version,\n"
                                   "          int(u.variant == uuid.RFC_4122))\n"};
  // Python answers one line per argument in the same order, so lines[i] belongs to inputs[i].
  args.insert(args.end(), inputs.begin(), inputs.end());
  testsupport::ProcessResult py = testsupport::RunProcess(args);
  ASSERT_EQ(py.exit_code, 0);
  auto lines = Lines(py.out);
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::istringstream f(lines[i]);
    std::string text, bytes, version, rfc;
    f >> text >> bytes >> version >> rfc;
    auto g = GuidFromString(inputs[i]);
    ASSERT_TRUE(g) << inputs[i];
    EXPECT_EQ(GuidToString(*g), text) << inputs[i];
    char hex[33];
    // Compares the struct as it lies in memory. The first three fields are little-endian there and
    // in bytes_le, so {6dc9a6f2-ff7f-...} starts f2a6c96d7fff, while the last eight bytes keep the
    // order of the text. Each call writes two digits and a NUL that the next call overwrites; the
    // last NUL lands in hex[32].
    for (int b = 0; b < 16; ++b) std::snprintf(hex + 2 * b, 3, "%02x", reinterpret_cast<const uint8_t*>(&*g)[b]);
    EXPECT_EQ(std::string(hex), bytes) << inputs[i];
    // Only generated identifiers promise a version and variant; fixed ones such as all zeros do
    // not.
    if (i >= 8) {  // the fresh ones
      EXPECT_EQ(version, "4");
      EXPECT_EQ(rfc, "1");
    }
  }
}

TEST(Guid, RejectsMalformedTexts) {
  // Besides the empty text and the bare braces, each entry breaks one thing: a digit short, no
  // hyphens, no closing brace, wrong brackets, a G among the digits, a plus for a hyphen.
  for (const char* bad : {"", "{}", "{6DC9A6F2-FF7F-4822-92A7-BE8CAD5362B}", "6DC9A6F2FF7F482292A7BE8CAD5362B6",
                          "{6DC9A6F2-FF7F-4822-92A7-BE8CAD5362B6", "(6DC9A6F2-FF7F-4822-92A7-BE8CAD5362B6)",
                          "{6DC9A6F2-FF7F-4822-92A7-BE8CAD5362G6}", "{6DC9A6F2+FF7F-4822-92A7-BE8CAD5362B6}"})
    EXPECT_FALSE(GuidFromString(bad)) << bad;
}

TEST(Guid, CompileTimeFormMatchesParser) {
  // constexpr forces the evaluation into the compiler, where a bad digit would stop the build.
  // Data4[7] comes from the last two digits, at offset 34 after the brace.
  constexpr GUID g = com::MakeGuid("{6DC9A6F2-FF7F-4822-92A7-BE8CAD5362B6}");
  static_assert(g.Data1 == 0x6DC9A6F2 && g.Data4[7] == 0xB6);
  EXPECT_EQ(g, *GuidFromString("6dc9a6f2-ff7f-4822-92a7-be8cad5362b6"));
  // Without braces the array has 37 characters, NUL included, which takes the other branch for the
  // start of the digits.
  EXPECT_EQ(com::MakeGuid("00000000-0000-0000-C000-000000000046"), IID_IUnknown);
}

// ---------------------------------------------------------------- objects

int g_destroyed = 0;
// Two interfaces give this class two IUnknown bases, which is what makes the identity check
// meaningful. The constructor stores the result FinalConstruct will return, so a test can choose
// to make creation fail after the object exists.
class CTwo final : public com::Object<CTwo, IToy, IOther> {
 public:
  explicit CTwo(HRESULT construct = S_OK) : construct_(construct) {}
  ~CTwo() override { ++g_destroyed; }
  HRESULT FinalConstruct() { return construct_; }
  int Add(int a, int b) override { return a + b; }
  long Alive() override { return 0; }
  int Value() override { return 7; }

 private:
  HRESULT construct_;
};

TEST(Object, QueryInterfaceAndTrueCounts) {
  g_destroyed = 0;
  IToy* toy = nullptr;
  // CreateInstance holds a reference of its own during construction and drops it after the query,
  // so the caller starts with a count of 1.
  ASSERT_EQ(CTwo::CreateInstance(IID_IToy, reinterpret_cast<void**>(&toy)), S_OK);
  EXPECT_EQ(toy->AddRef(), 2u);
  EXPECT_EQ(toy->Release(), 1u);

  IOther* other = nullptr;
  ASSERT_EQ(toy->QueryInterface(IID_IOther, reinterpret_cast<void**>(&other)), S_OK);
  EXPECT_EQ(other->Value(), 7);
  // One identity: IUnknown is the same pointer whichever interface is asked.
  IUnknown *u1 = nullptr, *u2 = nullptr;
  // QueryInterface reaches IUnknown through the first listed interface, IToy, even when called on
  // the IOther pointer. After these two calls four references are out: toy, other, u1 and u2.
  ASSERT_EQ(toy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1)), S_OK);
  ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2)), S_OK);
  EXPECT_EQ(u1, u2);
  // Starts non-null so that the check below proves a failed query clears it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(toy->QueryInterface(IID_IMalloc, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(toy->QueryInterface(IID_IToy, nullptr), E_POINTER);

  // All pointers share one count, so releasing through any of them takes it from 4 down to 0, and
  // the destructor runs only at the last.
  EXPECT_EQ(u1->Release(), 3u);
  EXPECT_EQ(u2->Release(), 2u);
  EXPECT_EQ(other->Release(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(toy->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(Object, FailedConstructionOrQueryDeletesTheObject) {
  g_destroyed = 0;
  void* p = nullptr;
  // E_ABORT is forwarded to the constructor and comes back from FinalConstruct. The query is then
  // skipped, and the closing Release deletes the object.
  EXPECT_EQ(CTwo::CreateInstance(IID_IToy, &p, E_ABORT), E_ABORT);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CTwo::CreateInstance(IID_IMalloc, &p), E_NOINTERFACE);
  EXPECT_EQ(g_destroyed, 2);
  // Here the ComPtr inside MakeObject holds the only reference, and the early return drops it.
  EXPECT_FALSE(com::MakeObject<CTwo>(E_FAIL));
  EXPECT_EQ(g_destroyed, 3);
  auto ok = com::MakeObject<CTwo>();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Value(), 7);
}

// ---------------------------------------------------------------- servers and registration
class ComServerTest : public ::testing::Test {
 protected:
  reg::ScopedTempRoot root_;

  // The tool is another process, so the root is passed on its command line; it must come before
  // the caller's arguments only by convention of this helper.
  testsupport::ProcessResult Regsvr(std::vector<std::string> args) {
    args.insert(args.begin(), {REGSVR_PATH, "--root", root_.path()});
    return testsupport::RunProcess(args);
  }
};

TEST_F(ComServerTest, RegisterListCreateUnregister) {
  ASSERT_EQ(Regsvr({TOY_PATH}).exit_code, 0);
  testsupport::ProcessResult list = Regsvr({"--list", GuidToString(CATID_Toys)});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(Lines(list.out), std::vector<std::string>{GuidToString(CLSID_Toy)});
  EXPECT_EQ(Lines(Regsvr({"--list", GuidToString(CATID_ToySingletons)}).out),
            std::vector<std::string>{GuidToString(CLSID_ToySingleton)});

  // What registration wrote.
  auto server = reg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_ToySingleton) + "\\InprocServer32");
  ASSERT_TRUE(server);
  char real[PATH_MAX];
  ASSERT_TRUE(realpath(TOY_PATH, real));
  // The tool resolves the path with realpath before loading, so the expected value is resolved
  // too.
  EXPECT_EQ(server->GetString(""), std::string(real));
  EXPECT_EQ(server->GetString("ThreadingModel"), "Apartment");

  // This process is not the one that registered: it creates the class by its id.
  std::vector<CLSID> found;
  ASSERT_EQ(ListClassesOfCategory(CATID_Toys, &found), S_OK);
  ASSERT_EQ(found, std::vector<CLSID>{CLSID_Toy});
  ComPtr<IToy> toy;
  ASSERT_EQ(CoCreateInstance(found[0], nullptr, CLSCTX_INPROC_SERVER, IID_IToy, toy.put_void()), S_OK);
  EXPECT_EQ(toy->Add(2, 3), 5);
  ComPtr<IToy> second;
  ASSERT_EQ(CoCreateInstance(CLSID_Toy, nullptr, CLSCTX_INPROC_SERVER, IID_IToy, second.put_void()), S_OK);
  // Unlike the singleton below, each creation makes a new object.
  EXPECT_NE(toy.get(), second.get());
  EXPECT_EQ(toy->Alive(), 2);
  second.reset();
  EXPECT_EQ(toy->Alive(), 1);

  ASSERT_EQ(Regsvr({"-u", TOY_PATH}).exit_code, 0);
  list = Regsvr({"--list", GuidToString(CATID_Toys)});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out, "");
  ComPtr<IToy> gone;
  // The library is still loaded here, yet creation fails: the class is looked up in the registry
  // again, which the other process has changed.
  EXPECT_EQ(CoCreateInstance(CLSID_Toy, nullptr, CLSCTX_INPROC_SERVER, IID_IToy, gone.put_void()),
            REGDB_E_CLASSNOTREG);
  // The loaded server stays loaded: the object created before still works.
  EXPECT_EQ(toy->Add(1, 1), 2);
}

TEST_F(ComServerTest, SingletonFactoryHandsOutOneObjectWithTrueCounts) {
  ASSERT_EQ(Regsvr({TOY_PATH}).exit_code, 0);
  IToy *a = nullptr, *b = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ToySingleton, nullptr, CLSCTX_ALL, IID_IToy, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_ToySingleton, nullptr, CLSCTX_ALL, IID_IToy, reinterpret_cast<void**>(&b)), S_OK);
  // Three references now exist: the factory's, a's and b's.
  EXPECT_EQ(a, b);
  // The factory keeps one reference; each caller holds one.
  EXPECT_EQ(b->Release(), 2u);
  EXPECT_EQ(a->AddRef(), 3u);
  EXPECT_EQ(a->Release(), 2u);
  EXPECT_EQ(a->Release(), 1u);
  // Still alive for the next caller, and still the same object.
  IToy* c = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ToySingleton, nullptr, CLSCTX_ALL, IID_IToy, reinterpret_cast<void**>(&c)), S_OK);
  EXPECT_EQ(c, a);
  // c raised the count from 1 to 2, so its release leaves the factory's reference alone.
  EXPECT_EQ(c->Release(), 1u);

  // Factories: aggregation is refused, unknown classes are not available.
  ComPtr<IClassFactory> f;
  ASSERT_EQ(CoGetClassObject(CLSID_Toy, CLSCTX_ALL, nullptr, IID_IClassFactory, f.put_void()), S_OK);
  void* p = nullptr;
  // The factory only tests the outer pointer for null, so any non-null pointer will do.
  EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown*>(f.get()), IID_IToy, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ComServerTest, BrokenRegistrationsFailCleanly) {
  // A class whose server file is missing.
  auto key = reg::Key::Create(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_Toy) + "\\InprocServer32");
  ASSERT_TRUE(key);
  key->SetString("", root_.path() + "/missing.so");
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_Toy, nullptr, CLSCTX_ALL, IID_IToy, &p), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(p, nullptr);
  // A library that is no component server.
  key->SetString("", WINCORE_PATH);
  EXPECT_EQ(CoCreateInstance(CLSID_Toy, nullptr, CLSCTX_ALL, IID_IToy, &p), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  // Registration says why it could not call the server, in the tool and in the call itself.
  const testsupport::ProcessResult notServer = Regsvr({WINCORE_PATH});
  EXPECT_EQ(notServer.exit_code, 1);
  EXPECT_NE(notServer.err.find("exports no DllRegisterServer"), std::string::npos) << notServer.err;
  // The tool fails at realpath for this path and never reaches CallServerEntry, hence the direct
  // call below.
  EXPECT_EQ(Regsvr({root_.path() + "/missing.so"}).exit_code, 1);
  std::string why;
  EXPECT_EQ(com::CallServerEntry(root_.path() + "/missing.so", com::ServerEntry::kRegister, &why), E_FAIL);
  EXPECT_NE(why.find("missing.so"), std::string::npos) << why;
  // Cleared so that the next search cannot match text left by the earlier call.
  why.clear();
  EXPECT_EQ(com::CallServerEntry(WINCORE_PATH, com::ServerEntry::kUnregister, &why), E_FAIL);
  EXPECT_NE(why.find("exports no DllUnregisterServer"), std::string::npos) << why;
  // A malformed category id is a usage error with status 2, while a failed registration gives 1.
  EXPECT_EQ(Regsvr({"--list", "not-a-guid"}).exit_code, 2);
  // A registered class asked for an interface it lacks.
  ASSERT_EQ(Regsvr({TOY_PATH}).exit_code, 0);
  EXPECT_EQ(CoCreateInstance(CLSID_Toy, nullptr, CLSCTX_ALL, IID_IMalloc, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ComServerTest, CategoriesManagerEnumeratesEveryClass) {
  ASSERT_EQ(Regsvr({TOY_PATH}).exit_code, 0);
  // More classes than a first batch of four.
  std::vector<CLSID> extra;
  for (int i = 0; i < 6; ++i) {
    extra.push_back(GuidCreate());
    // The category key alone makes a class a member; these six have no server and are never
    // created.
    ASSERT_TRUE(reg::Key::Create(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(extra.back()) +
                                                         "\\Implemented Categories\\" + GuidToString(CATID_Toys)));
  }
  ComPtr<ICatInformation> cats;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                             cats.put_void()), S_OK);
  ComPtr<IEnumCLSID> e;
  ASSERT_EQ(cats->EnumClassesOfCategories(1, &CATID_Toys, 0, nullptr, e.put()), S_OK);
  std::vector<CLSID> all;
  CLSID batch[4];
  ULONG got = 0;
  HRESULT hr;
  do {
    hr = e->Next(4, batch, &got);
    // Appended before hr is tested, because the last batch is short: seven classes arrive as 4
    // with S_OK, then 3 with S_FALSE.
    all.insert(all.end(), batch, batch + got);
  } while (hr == S_OK);
  EXPECT_EQ(hr, S_FALSE);
  std::vector<CLSID> listed;
  ASSERT_EQ(ListClassesOfCategory(CATID_Toys, &listed), S_OK);
  EXPECT_EQ(all, listed);
  EXPECT_EQ(all.size(), 7u);
  EXPECT_NE(std::find(all.begin(), all.end(), CLSID_Toy), all.end());
  // Both categories at once: nobody is in both.
  CATID two[2] = {CATID_Toys, CATID_ToySingletons};
  ComPtr<IEnumCLSID> none;
  ASSERT_EQ(cats->EnumClassesOfCategories(2, two, 0, nullptr, none.put()), S_OK);
  EXPECT_EQ(none->Next(1, batch, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  ComPtr<IEnumCLSID> copy;
  // The loop above ran the enumerator to its end, so it must be rewound before skipping.
  ASSERT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Skip(6), S_OK);
  ASSERT_EQ(e->Clone(copy.put()), S_OK);
  // The clone takes over the position: with 6 of 7 skipped, one class is left and a request for 4
  // comes back short.
  EXPECT_EQ(copy->Next(4, batch, &got), S_FALSE);
  EXPECT_EQ(got, 1u);
}

TEST_F(ComServerTest, ReRegistrationReplacesCategories) {
  // A stale category from an older registration does not survive registering again.
  auto stale = reg::Key::Create(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_Toy) + "\\Implemented Categories\\" +
                                                       GuidToString(CATID_ToySingletons));
  ASSERT_TRUE(stale);
  // Naming the library twice makes one run of the tool register it over itself.
  ASSERT_EQ(Regsvr({TOY_PATH, TOY_PATH}).exit_code, 0);
  std::vector<CLSID> found;
  ASSERT_EQ(ListClassesOfCategory(CATID_ToySingletons, &found), S_OK);
  EXPECT_EQ(found, std::vector<CLSID>{CLSID_ToySingleton});
}

}  // namespace

// The package folder: archives made by Info-ZIP's zip unpack to what unzip lists,
// and Layout.json is read into properties and images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "Com/Layout/kelGuiLayoutBasic/core/services/JsonResMgr.h"
#include "tests/support/test_support.h"
#include "platform/gui/text.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// An archive of the folder's contents made with `zip -r`, as bytes.
std::string ZipFolder(const std::string& folder, const std::string& zip_path) {
  // zip runs inside the folder, so the entry names are relative to it; zip_path must therefore be
  // absolute, or the archive would land in the folder being packed. EXPECT is used because ASSERT
  // cannot return from a function with a result.
  EXPECT_EQ(RunProcess({"zip", "-q", "-r", zip_path, "."}, folder).exit_code, 0);
  return ReadFile(zip_path);
}

// The result points into the string and copies nothing. The bytes must stay alive and unchanged
// while it is used, so pass a named string and not a temporary.
reszip::EmbeddedZip Embedded(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// unzip -Z1 prints one entry name per line, with a slash at the end of a folder's name.
std::set<std::string> Listed(const std::string& zip_path) {
  std::set<std::string> names;
  std::istringstream in(RunProcess({"unzip", "-Z1", zip_path}).out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.insert(line);
  return names;
}

std::set<std::string> Unpacked(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string rel = fs::relative(e.path(), folder).string();
    // Folders get a trailing slash so that the set can be compared directly with the names unzip
    // prints, empty folders included.
    names.insert(e.is_directory() ? rel + "/" : rel);
  }
  return names;
}

// Without an extension just the exact upper-case name MIMETYPE has a type; "mimetype" and
// "MIMETYPE.txt" give 0. Extensions ignore case and any folder in front: "a/b/style.CSS" is 2. The
// whole extension counts, so "xhtml" is 14 although "html" is 18.
TEST(ImageFileType, ByNameAndExtension) {
  struct Case {
    const char16_t* name;
    int32_t type;
  } cases[] = {{u"MIMETYPE", 8},        {u"mimetype", 0},      {u"README", 0},       {u"MIMETYPE.txt", 0},
               {u"a/b/style.CSS", 2},   {u"book.opf", 3},      {u"toc.ncx", 4},      {u"x.Xml", 5},
               {u"p.jpg", 9},           {u"p.JPEG", 9},        {u"g.gif", 10},       {u"b.bmp", 12},
               {u"logo.png", 13},       {u"page.xhtml", 14},   {u"pkg.zip", 15},     {u"setup.exe", 16},
               {u"setup.msi", 17},      {u"i.htm", 18},        {u"i.html", 18},      {u"x.unknown", 0}};
  for (const Case& c : cases) EXPECT_EQ(ImageFileType(c.name), c.type) << text::Utf16ToUtf8(c.name);
}

TEST(LayoutPackage, AZipMadeByZipUnpacksToWhatUnzipLists) {
  // The tree covers nested folders, a folder holding nothing but an empty one, and a file name
  // with a space.
  TempDir src, out, work;
  fs::create_directories(src / "images/icons/small");
  fs::create_directories(src / "empty/inner");
  WriteFile(src / "FltInfo.json", R"({"description":"x"})");
  WriteFile(src / "Layout.json", R"({"version":"1"})");
  // 3000 equal bytes compress well, so zip deflates this file, whereas the one-byte files gain
  // nothing and are stored; unpacking has to handle both methods.
  WriteFile(src / "images/logo.png", std::string(3000, 'p'));
  WriteFile(src / "images/icons/small/a.png", "a");
  WriteFile(src / "images/icons/b c.png", "b");
  const std::string zip = work / "pkg.zip";
  const std::string bytes = ZipFolder(src.path(), zip);

  // The working folder belongs to the whole process, so a change during unpacking would alter
  // relative paths everywhere else.
  const std::string cwd_before = fs::current_path().string();
  CMyJsonResMgr res;
  // The test does not create this folder, so Open has to.
  const std::string target = out / "package";
  EXPECT_EQ(res.Open(Embedded(bytes), text::Utf8ToUtf16(target).c_str()), 0);
  EXPECT_EQ(fs::current_path().string(), cwd_before) << "unpacking changed the working folder";

  std::set<std::string> expected = Listed(zip);
  EXPECT_EQ(Unpacked(target), expected);
  EXPECT_EQ(ReadFile(target + "/images/logo.png"), std::string(3000, 'p'));
  EXPECT_FALSE(FileExists(target + "/res.zip")) << "the archive copy is deleted after unpacking";
  EXPECT_TRUE(res.IsLoaded());
}

// The archive and the folder hold different versions, which shows the source that was used: "on
// disk" must win, and extra.txt, found just in the archive, must not appear. A description of "{}"
// is enough to count as complete.
TEST(LayoutPackage, AFolderWithItsDescriptionIsNotUnpackedAgain) {
  TempDir src, out, work;
  WriteFile(src / "FltInfo.json", "{}");
  WriteFile(src / "Layout.json", R"({"version":"packed"})");
  WriteFile(src / "extra.txt", "x");
  const std::string bytes = ZipFolder(src.path(), work / "p.zip");

  WriteFile(out / "FltInfo.json", "{}");
  WriteFile(out / "Layout.json", R"({"version":"on disk"})");
  CMyJsonResMgr res;
  EXPECT_EQ(res.Open(Embedded(bytes), text::Utf8ToUtf16(out.path()).c_str()), 0);
  EXPECT_FALSE(FileExists(out / "extra.txt"));
  EXPECT_EQ(res.Property(u"version"), u"on disk");
}

// A power loss after the first start may leave the description empty or cut short:
// the folder is then unpacked again rather than taken as done for good.
TEST(LayoutPackage, ADescriptionCutShortIsUnpackedAgain) {
  TempDir src, out, work;
  WriteFile(src / "FltInfo.json", R"({"description":"packed"})");
  WriteFile(src / "Layout.json", R"({"version":"packed"})");
  const std::string bytes = ZipFolder(src.path(), work / "p.zip");

  // The description exists but is not valid JSON, so the presence of the file must not be enough.
  // Layout.json is filled with zero bytes, and both files have to be overwritten from the archive.
  WriteFile(out / "FltInfo.json", R"({"descri)");
  WriteFile(out / "Layout.json", std::string(20, '\0'));
  CMyJsonResMgr res;
  EXPECT_EQ(res.Open(Embedded(bytes), text::Utf8ToUtf16(out.path()).c_str()), 0);
  EXPECT_EQ(ReadFile(out / "FltInfo.json"), R"({"description":"packed"})");
  EXPECT_EQ(res.Property(u"version"), u"packed");
}

TEST(LayoutPackage, WithoutLayoutJsonOpenAnswers1465AndStaysUnloaded) {
  TempDir src, out, work;
  WriteFile(src / "FltInfo.json", "{}");
  const std::string bytes = ZipFolder(src.path(), work / "p.zip");
  CMyJsonResMgr res;
  EXPECT_EQ(res.Open(Embedded(bytes), text::Utf8ToUtf16(out.path()).c_str()), CMyJsonResMgr::kErrNoLayoutJson);
  EXPECT_FALSE(res.IsLoaded());
  // The archive was unpacked all the same; the error concerns just the missing Layout.json.
  EXPECT_TRUE(FileExists(out / "FltInfo.json"));

  // A broken archive is no failure of Open; the missing Layout.json decides.
  TempDir empty;
  // Starts with the signature of a zip entry, so a check of the first four bytes would accept it
  // and the failure has to come from reading further.
  const std::string junk = "PK\x03\x04 not really";
  // PreparePackage reports the unpacking error itself, while Open on the same bytes goes on and
  // answers for the missing file.
  EXPECT_EQ(res.PreparePackage(Embedded(junk), text::Utf8ToUtf16(empty.path()).c_str()), CMyJsonResMgr::kErrUnpack);
  EXPECT_EQ(res.Open(Embedded(junk), text::Utf8ToUtf16(empty.path()).c_str()), CMyJsonResMgr::kErrNoLayoutJson);
}

TEST(LayoutPackage, LayoutJsonGivesPropertiesAndImages) {
  TempDir out;
  WriteFile(out / "FltInfo.json", "{}");
  // Of the five images two are kept, "Logo" and "page". One entry has no file, and two have a path
  // that leads out of the package folder, by "../.." or by an absolute path; these are skipped
  // without making Open fail.
  WriteFile(out / "Layout.json", R"({
    "uid": "layout-1",
    "images": [
      {"uid": "Logo", "path": "img", "file": "logo.png", "tip": "the logo", "eventid": "1203"},
      {"uid": "nofile", "path": "img", "tip": "skipped"},
      {"uid": "escape", "path": "../..", "file": "passwd"},
      {"uid": "absolute", "path": "/etc", "file": "passwd"},
      {"uid": "page", "path": "html", "file": "index.HTML", "eventid": ""}
    ]})");
  CMyJsonResMgr res;
  // No archive is needed here, as the folder already holds a readable description.
  ASSERT_EQ(res.Open(reszip::EmbeddedZip{nullptr, 0}, text::Utf8ToUtf16(out.path()).c_str()), 0);
  EXPECT_EQ(res.Property(u"uid"), u"layout-1");
  // A property that Layout.json lacks reads as the text "none", not as an empty one.
  EXPECT_EQ(res.Property(u"version"), u"none");
  EXPECT_EQ(res.Property(u"description"), u"none");
  ASSERT_EQ(res.Images().size(), 2u);
  // Image names are matched without regard to case: "Logo" is found as "LOGO".
  const ImageEntry* logo = res.FindImage(u"LOGO");
  ASSERT_NE(logo, nullptr);
  // The event id is text in the JSON and becomes a number; the empty text of "page" becomes 0.
  EXPECT_EQ(logo->eventId, 1203);
  EXPECT_EQ(logo->fileType, 13);
  EXPECT_EQ(logo->tip, u"the logo");
  EXPECT_EQ(text::Utf16ToUtf8(logo->fullPath), out.path() + "/img/logo.png");
  EXPECT_EQ(res.FindImage(u"page")->eventId, 0);
  // The type comes from the file name through the same rule as ImageFileType, so "index.HTML"
  // gives 18.
  EXPECT_EQ(res.FindImage(u"page")->fileType, 18);
  EXPECT_EQ(res.FindImage(u"escape"), nullptr);
  EXPECT_EQ(res.GetImagePath(u"absolute"), nullptr);

  // A second Open reads the images afresh.
  ASSERT_EQ(res.Open(reszip::EmbeddedZip{nullptr, 0}, text::Utf8ToUtf16(out.path()).c_str()), 0);
  // Adding to the earlier list would give 4.
  EXPECT_EQ(res.Images().size(), 2u);
}

// Counts its own deletion in an int owned by the test, which must outlive the object.
struct Thing : IResObject {
  explicit Thing(int* gone) : gone_(gone) {}
  ~Thing() override { ++*gone_; }
  int* gone_;
};

TEST(LayoutPackage, ObjectsAreFoundByExactKeyAndDeletedByClear) {
  // res is declared before the counter and so is destroyed after it. Clear has to run before the
  // end of the test, while the objects can still write to the counter.
  CJsonResMgr res;
  int gone = 0;
  res.AddObject(u"Key", std::make_unique<Thing>(&gone));
  res.AddObject(u"other", std::make_unique<Thing>(&gone));
  EXPECT_NE(res.FindObject(u"Key"), nullptr);
  // Unlike image names, object keys are case-sensitive.
  EXPECT_EQ(res.FindObject(u"key"), nullptr);
  res.AddObject(u"Key", std::make_unique<Thing>(&gone));
  EXPECT_EQ(gone, 1) << "a replaced object is deleted";
  res.Clear();
  // Three objects were made: one went when it was replaced, and Clear deletes the other two.
  EXPECT_EQ(gone, 3);
  EXPECT_EQ(res.FindObject(u"other"), nullptr);
}

}  // namespace

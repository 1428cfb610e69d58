/*
 * Unpacks a resource package into a folder when its description is not there yet, then reads
 * Layout.json into properties_ and images_. Open drives this: PreparePackage sets packageFolder_,
 * LoadLayoutJson reads the file, and LoadImages builds each full path from that folder, so the
 * order matters. Image lookups hand out pointers into the held list, which a later load or Clear
 * can invalidate. Objects are added separately and stay until they are replaced or cleared.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/JsonResMgr.h"

#include <sys/stat.h>

#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "common/jsonmgr/JsonMgr.h"
#include "common/spine/SpineText.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

constexpr size_t kIdChars = 63;

bool IsRegularFile(const std::u16string& path) {
  struct stat st;
  return ::stat(text::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  // Only A to Z change, whatever the locale; other letters stay as they are.
  for (char16_t& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return r;
}

// A name read from the package description stays inside the package folder.
bool IsConfinedPart(const std::u16string& part) {
  if (part.empty()) return true;
  if (part.front() == u'/' || part.front() == u'\\') return false;
  // Refuses two dots anywhere, not just as a folder step: "a..b.png" is turned down as well as
  // "../a.png".
  if (part.find(u"..") != std::u16string::npos) return false;
  if (part.size() >= 2 && part[1] == u':') return false;
  return true;
}

std::u16string Join(const std::u16string& a, const std::u16string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == u'/') return a + b;
  return a + u"/" + b;
}

std::u16string TextMember(const Json::Value& node, const char* key) {
  // A member of another type gives empty text too: a number 5 is not turned into "5".
  const Json::Value* v = node.isObject() ? node.find(key, key + std::strlen(key)) : nullptr;
  if (!v || !v->isString()) return {};
  return text::Utf8ToUtf16(v->asString());
}

}  // namespace

int32_t ImageFileType(std::u16string_view fileName) {
  // The folder is cut off first, so a dot in a folder name is not taken for the start of an
  // extension. "img/Logo.PNG" becomes "Logo.PNG", then "png", and gives 13; a name without a dot
  // gives 0 unless it is exactly "MIMETYPE".
  const size_t slash = fileName.find_last_of(u"/\\");
  const std::u16string_view name = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string_view::npos) return name == u"MIMETYPE" ? 8 : 0;
  const std::u16string ext = Lower(name.substr(dot + 1));
  static const struct {
    const char16_t* ext;
    int32_t type;
  } kTypes[] = {{u"css", 2},  {u"opf", 3},   {u"ncx", 4},  {u"xml", 5},  {u"jpg", 9},   {u"jpeg", 9},
                {u"gif", 10}, {u"bmp", 12},  {u"png", 13}, {u"xhtml", 14}, {u"zip", 15}, {u"exe", 16},
                {u"msi", 17}, {u"htm", 18},  {u"html", 18}};
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return 0;
}

CJsonResMgr::~CJsonResMgr() { Clear(); }

const ImageEntry* CJsonResMgr::FindImage(const char16_t* id) const {
  if (!id) return nullptr;
  // Ids are compared without regard to case, and of two images with the same id the first one
  // listed wins.
  for (const ImageEntry& e : images_)
    if (U16EqualNoCase(e.id, id)) return &e;
  return nullptr;
}

const char16_t* CJsonResMgr::GetImagePath(const char16_t* id) const {
  const ImageEntry* e = FindImage(id);
  return e ? e->fullPath.c_str() : nullptr;
}

IResObject* CJsonResMgr::FindObject(const char16_t* key) const {
  if (!key) return nullptr;
  // Unlike image ids, keys must match in case.
  for (const auto& [k, object] : objects_)
    if (k == key) return object.get();
  return nullptr;
}

void CJsonResMgr::AddObject(const char16_t* key, std::unique_ptr<IResObject> object) {
  if (!key) return;
  const std::u16string k = std::u16string(key).substr(0, 127);
  for (auto& [existing, held] : objects_) {
    if (existing == k) {
      // The object held before is destroyed here, so a pointer FindObject gave out for this key
      // dangles from now on.
      held = std::move(object);
      return;
    }
  }
  objects_.emplace_back(k, std::move(object));
}

void CJsonResMgr::Clear() {
  objects_.clear();
  properties_.clear();
  images_.clear();
}

std::u16string CJsonResMgr::Property(const char16_t* name) const {
  auto it = properties_.find(name ? name : u"");
  return it == properties_.end() ? std::u16string() : it->second;
}

bool CJsonResMgr::LoadLayoutJson() {
  properties_.clear();
  CJsonMgr doc;
  if (doc.LoadFile(layoutJsonPath_.c_str()) != 1 || !doc.Root().isObject()) return false;
  const Json::Value& root = doc.Root();
  for (const char* key : {"version", "uid", "description"}) {
    std::u16string v = TextMember(root, key);
    // A missing key reads "none"; a key that holds no string reads as empty text.
    properties_[text::Utf8ToUtf16(key)] = root.isMember(key) ? v : u"none";
  }
  // Indexing the const root gives a null value when "images" is missing; LoadImages then adds
  // nothing and the load still succeeds.
  LoadImages(&root["images"]);
  return true;
}

int32_t CJsonResMgr::LoadImages(const void* array_ptr) {
  const auto& array = *static_cast<const Json::Value*>(array_ptr);
  if (!array.isArray()) return 0;
  int32_t added = 0;
  for (const Json::Value& item : array) {
    ImageEntry e;
    e.id = TextMember(item, "uid");
    e.path = TextMember(item, "path");
    e.file = TextMember(item, "file");
    e.tip = TextMember(item, "tip");
    // An incomplete entry is dropped alone; the rest still load.
    if (e.id.empty() || e.path.empty() || e.file.empty()) continue;
    if (!IsConfinedPart(e.path) || !IsConfinedPart(e.file)) {
      TRELO_TRACE(trace::kWarn, "image %s leaves the package folder; skipped", text::Utf16ToUtf8(e.id).c_str());
      continue;
    }
    e.id = e.id.substr(0, text::U16CutPoint(e.id, kIdChars));
    e.eventId = storage::ParseLeadingInt(TextMember(item, "eventid"));
    e.fileType = ImageFileType(e.file);
    // With folder "pkg", path "img" and file "a.png" this gives "pkg/img/a.png".
    e.fullPath = Join(Join(packageFolder_, e.path), e.file);
    images_.push_back(std::move(e));
    ++added;
  }
  return added;
}

int32_t CMyJsonResMgr::PreparePackage(const reszip::EmbeddedZip& package, const char16_t* packageFolder) {
  packageFolder_ = packageFolder ? packageFolder : u"";
  descriptionPath_ = Join(packageFolder_, u"FltInfo.json");
  // A description a power loss left empty or cut short marks a folder to unpack again.
  if (reszip::DescriptionIsThere(package, text::Utf16ToUtf8(packageFolder_))) return 0;
  if (!reszip::UnpackResourceZip(package, text::Utf16ToUtf8(packageFolder_))) return kErrUnpack;
  return IsRegularFile(descriptionPath_) ? 0 : kErrNoDescription;
}

int32_t CMyJsonResMgr::Open(const reszip::EmbeddedZip& package, const char16_t* packageFolder) {
  layoutJsonPath_.clear();
  loaded_ = 0;
  // A second Open reads the images afresh instead of appending them twice.
  images_.clear();
  const int32_t prepared = PreparePackage(package, packageFolder);
  if (prepared < 0) return prepared;
  // A negative result has ended Open above; a positive one is only traced, since Layout.json may
  // still be readable in the folder.
  if (prepared != 0)
    TRELO_TRACE(trace::kWarn, "package not unpacked into %s (%d)", text::Utf16ToUtf8(packageFolder_).c_str(), prepared);
  layoutJsonPath_ = Join(packageFolder_, u"Layout.json");
  if (!LoadLayoutJson()) return kErrNoLayoutJson;
  // Set last: loaded_ was put to 0 at the start, so both failing returns above leave it at 0.
  loaded_ = 1;
  return 0;
}

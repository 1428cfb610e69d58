// The layout component's package folder: the archive the component carries is
// unpacked there when its description file is missing, then the optional layout
// description "Layout.json" is read: a few properties and a list of images that
// windows look up by an id.
//
//   CMyJsonResMgr res;
//   int r = res.Open(kLayoutPackageZip, u"/home/op/.local/share/Corvane/Trelo/{D17F...}/0.6.2.1");
//   // 0 loaded; 1465 no readable Layout.json (the manager then stays unloaded)
//   if (const ImageEntry* e = res.FindImage(u"logo")) show(e->fullPath);
//
// Layout.json: {"version", "uid", "description", "images": [{"uid", "path", "file",
// "tip", "eventid"}]}; missing texts read as "none" for the properties. An image's
// "path" and "file" name a file inside the package folder: an absolute name or one
// with ".." is skipped like an image without a file.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "common/reszip/ResZip.h"

// Something a window stores in the resource manager under a key.
struct IResObject {
  virtual ~IResObject() = default;
};

struct ImageEntry {
  std::u16string id;        // "uid", at most 63 characters
  std::u16string path;      // "path": folder inside the package
  std::u16string file;      // "file"
  std::u16string fullPath;  // package folder / path / file
  std::u16string tip;
  int32_t eventId = 0;
  int32_t fileType = 0;  // ImageFileType
};

struct IResMgr {
  virtual ~IResMgr() = default;
  // Ids compare without regard to case.
  virtual const ImageEntry* FindImage(const char16_t* id) const = 0;
  virtual const char16_t* GetImagePath(const char16_t* id) const = 0;
  // Keys compare exactly.
  virtual IResObject* FindObject(const char16_t* key) const = 0;
};

// The type of a file by its name (the part after the last "/"): 8 for the bare
// name "MIMETYPE", 2 css, 3 opf, 4 ncx, 5 xml, 9 jpg/jpeg, 10 gif, 12 bmp, 13 png,
// 14 xhtml, 15 zip, 16 exe, 17 msi, 18 htm/html, else 0 (extensions without case).
int32_t ImageFileType(std::u16string_view fileName);

class CJsonResMgr : public IResMgr {
 public:
  CJsonResMgr() = default;
  ~CJsonResMgr() override;
  CJsonResMgr(const CJsonResMgr&) = delete;
  CJsonResMgr& operator=(const CJsonResMgr&) = delete;

  const ImageEntry* FindImage(const char16_t* id) const override;
  const char16_t* GetImagePath(const char16_t* id) const override;
  IResObject* FindObject(const char16_t* key) const override;

  // Takes ownership; a key already present is replaced (the old object is deleted).
  void AddObject(const char16_t* key, std::unique_ptr<IResObject> object);
  // Forgets properties, images and objects.
  void Clear();

  bool IsLoaded() const { return loaded_ != 0; }
  // "version", "uid", "description"; empty when absent.
  std::u16string Property(const char16_t* name) const;
  const std::deque<ImageEntry>& Images() const { return images_; }
  const std::u16string& PackageFolder() const { return packageFolder_; }
  const std::u16string& DescriptionPath() const { return descriptionPath_; }
  const std::u16string& LayoutJsonPath() const { return layoutJsonPath_; }

 protected:
  // Reads Layout.json into the properties and the images; false when it cannot be
  // read or parsed.
  bool LoadLayoutJson();
  // Appends the images of the array (a Json::Value); the count appended.
  int32_t LoadImages(const void* array);

  int32_t loaded_ = 0;
  std::u16string packageFolder_;
  std::u16string descriptionPath_;
  std::map<std::u16string, std::u16string> properties_;
  std::deque<ImageEntry> images_;
  std::u16string layoutJsonPath_;
  std::deque<std::pair<std::u16string, std::unique_ptr<IResObject>>> objects_;
};

class CMyJsonResMgr : public CJsonResMgr {
 public:
  static constexpr int32_t kErrNoLayoutJson = 1465;
  static constexpr int32_t kErrUnpack = 1812;
  static constexpr int32_t kErrNoDescription = 2;

  // 0 loaded; 1465 when Layout.json cannot be read. Never negative.
  int32_t Open(const reszip::EmbeddedZip& package, const char16_t* packageFolder);
  // Unpacks the archive into the folder unless the folder holds FltInfo.json
  // already: 0, 1812 (not written or not unpacked) or 2 (no description after it).
  // The unpacking is reszip's: confined to the folder, the working folder of the
  // process untouched.
  int32_t PreparePackage(const reszip::EmbeddedZip& package, const char16_t* packageFolder);
};

// Creation by class id, categories and the registration of component servers, over the
// registry layer and dlopen.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "platform/com/categories.h"
#include "platform/com/com_object.h"
#include "platform/com/preload.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace {
std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

class GuidEnum final : public com::Object<GuidEnum, IEnumGUID> {
 public:
  explicit GuidEnum(std::vector<GUID> ids, size_t pos = 0) : ids_(std::move(ids)), pos_(pos) {}
  HRESULT Next(ULONG count, GUID* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && pos_ < ids_.size(); ++n) out[n] = ids_[pos_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = ids_.size() - pos_;
    pos_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumGUID** out) override {
    if (!out) return E_POINTER;
    return GuidEnum::CreateInstance(IID_IEnumGUID, reinterpret_cast<void**>(out), ids_, pos_);
  }

 private:
  std::vector<GUID> ids_;
  size_t pos_;
};

class CategoriesManager final : public com::Object<CategoriesManager, ICatInformation> {
 public:
  HRESULT EnumClassesOfCategories(ULONG implemented_count, const CATID* implemented, ULONG required_count,
                                  const CATID*, IEnumCLSID** out) override {
    if (!out || (implemented_count && !implemented)) return E_POINTER;
    *out = nullptr;
    std::vector<CLSID> result;
    if (required_count == 0 || required_count == ULONG(-1)) {
      for (ULONG i = 0; i < implemented_count; ++i) {
        std::vector<CLSID> these;
        HRESULT hr = ListClassesOfCategory(implemented[i], &these);
        if (FAILED(hr)) return hr;
        if (i == 0) {
          result = std::move(these);
        } else {
          std::vector<CLSID> both;
          for (const auto& c : result)
            if (std::find(these.begin(), these.end(), c) != these.end()) both.push_back(c);
          result = std::move(both);
        }
      }
    }
    return GuidEnum::CreateInstance(IID_IEnumGUID, reinterpret_cast<void**>(out), std::move(result));
  }
};
}  // namespace

namespace com {

HRESULT ModuleGetClassObject(const std::vector<ClassEntry>& classes, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& c : classes) {
    if (c.clsid != clsid) continue;
    IClassFactory* f = c.factory();
    HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleRegister(const std::vector<ClassEntry>& classes, const void* address_in_module) {
  Dl_info info{};
  if (!dladdr(address_in_module, &info) || !info.dli_fname) return SELFREG_E_CLASS;
  char real[PATH_MAX];
  std::string path = realpath(info.dli_fname, real) ? real : info.dli_fname;
  for (const auto& c : classes) {
    auto key = reg::Key::Create(HKEY_CLASSES_ROOT, ClassKey(c.clsid));
    if (!key) return SELFREG_E_CLASS;
    // A class registered again starts from a clean key (no categories left from before).
    if (key->DeleteTree("") != 0 || key->SetString("", c.description) != 0) return SELFREG_E_CLASS;
    auto server = key->CreateSub("InprocServer32");
    if (!server || server->SetString("", path) != 0 || server->SetString("ThreadingModel", c.threading_model) != 0)
      return SELFREG_E_CLASS;
    for (const auto& cat : c.categories) {
      if (!key->CreateSub("Implemented Categories\\" + GuidToString(cat))) return SELFREG_E_CLASS;
      if (!reg::Key::Create(HKEY_CLASSES_ROOT, "Component Categories\\" + GuidToString(cat))) return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT ModuleUnregister(const std::vector<ClassEntry>& classes) {
  auto root = reg::Key::Create(HKEY_CLASSES_ROOT, "");
  if (!root) return SELFREG_E_CLASS;
  for (const auto& c : classes) {
    LONG r = root->DeleteTree(ClassKey(c.clsid));
    if (r != 0 && r != LONG(ERROR_FILE_NOT_FOUND)) return SELFREG_E_CLASS;
  }
  return S_OK;
}

}  // namespace com

namespace com {
HRESULT CallServerEntry(const std::string& path, ServerEntry entry, std::string* why) {
  const char* name = entry == ServerEntry::kRegister ? "DllRegisterServer" : "DllUnregisterServer";
  void* server = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!server) {
    if (why) *why = dlerror();
    return E_FAIL;
  }
  auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(server, name));
  if (!call) {
    if (why) *why = path + " exports no " + name;
    return E_FAIL;
  }
  return call();
}

int LoadRegisteredServers() {
  auto classes = reg::Key::Open(HKEY_CLASSES_ROOT, "CLSID");
  if (!classes) return 0;
  std::set<std::string> paths;
  for (const std::string& id : classes->SubKeys()) {
    auto server = reg::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\InprocServer32");
    std::optional<std::string> path;
    if (server) path = server->GetString("");
    if (path && !path->empty()) paths.insert(*path);
  }
  int loaded = 0;
  for (const std::string& path : paths) {
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) ++loaded;
    else TRELO_TRACE(trace::kWarn, "%s", dlerror());
  }
  return loaded;
}
}  // namespace com

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto server = reg::Key::Open(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\InprocServer32");
  std::optional<std::string> path;
  if (server) path = server->GetString("");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  // Never unloaded: a component's threads may outlive its last reference by a moment.
  void* lib = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    TRELO_TRACE(trace::kError, "CoGetClassObject %s: %s", GuidToString(clsid).c_str(), dlerror());
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  auto get = reinterpret_cast<com::DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
  if (!get) {
    TRELO_TRACE(trace::kError, "%s exports no DllGetClassObject", path->c_str());
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == CLSID_StdComponentCategoriesMgr) {  // built in, as on the platform it stands for
    if (outer) return CLASS_E_NOAGGREGATION;
    return CategoriesManager::CreateInstance(riid, ppv);
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT ListClassesOfCategory(REFGUID catid, std::vector<CLSID>* out) {
  if (!out) return E_POINTER;
  out->clear();
  auto classes = reg::Key::Open(HKEY_CLASSES_ROOT, "CLSID");
  if (!classes) return S_OK;
  const std::string member = "\\Implemented Categories\\" + GuidToString(catid);
  for (const auto& name : classes->SubKeys()) {
    auto clsid = GuidFromString(name);
    if (clsid && classes->OpenSub(name + member)) out->push_back(*clsid);
  }
  std::sort(out->begin(), out->end(), [](const GUID& a, const GUID& b) { return GuidToString(a) < GuidToString(b); });
  return S_OK;
}

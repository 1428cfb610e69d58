// Creation by class id, categories and the registration of component servers, over the
// registry layer and dlopen.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "com_object.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace {
std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }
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
    trace::Write(trace::kError, "CoGetClassObject %s: %s", GuidToString(clsid).c_str(), dlerror());
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  auto get = reinterpret_cast<com::DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
  if (!get) {
    trace::Write(trace::kError, "CoGetClassObject: %s exports no DllGetClassObject", path->c_str());
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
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

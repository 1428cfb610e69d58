// Writing component classes and component servers.
//
// 1. Give each interface its identifier once, at global scope:
//      struct IkaFilter : IUnknown { virtual HRESULT Send(...) = 0; ... };
//      inline constexpr IID IID_IkaFilter = com::MakeGuid("{...}");
//      TRELO_IID(IkaFilter, IID_IkaFilter)
//
// 2. A class derives from com::Object<Self, Interfaces...>: reference counting (Release
//    returns the true count) and QueryInterface for IUnknown and every listed interface.
//      class CClock : public com::Object<CClock, IClock, IkaFilter> {
//       public:
//        HRESULT FinalConstruct() { return S_OK; }   // optional; a failure deletes the object
//        // optional, for interfaces not in the list (e.g. a base interface):
//        HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) { ... }
//      };
//      IClock* c; CClock::CreateInstance(IID_IClock, (void**)&c);   // in-process, without a factory
//      auto p = com::MakeObject<CClock>();                          // ComPtr<CClock>, for tests
//
//    When some interfaces come from framework bases (a filter template that implements
//    IMediaFilter, say), name the bases with com::Bases and the answered interfaces after them:
//      class CPictor final : public com::ObjectOn<CPictor, com::Bases<CFilterImpl<CPictor>, IPictor>,
//                                                 IPictor, IMediaFilter> { ... };
//    A class hierarchy whose base implements the interfaces (stream control's controls) puts
//    that base in place of com::Bases.
//
//    An object with a thread of its own that may drop the last reference on that thread
//    (a decoder delivering into a renderer that holds it) hides OnLastRelease, so that the
//    thread ends before the object goes instead of joining itself.
//
// 3. A component server lists its classes once (at global scope in one .cpp file):
//      TRELO_COM_MODULE(
//        com::Class<CClock>(CLSID_Clock, "Tickwell Class", "Both", {CATID_Media}),
//        com::SingletonClass<CHub>(CLSID_EventManager, "Base Class", "Apartment", {CATID_EventManagers}))
//    which defines DllGetClassObject, DllRegisterServer, DllUnregisterServer and DllCanUnloadNow.
//    Registration writes, under HKEY_CLASSES_ROOT (the user's Software\Classes):
//      CLSID\{clsid}                        (default) = description
//      CLSID\{clsid}\InprocServer32         (default) = absolute path of the .so (found with dladdr),
//                                           "ThreadingModel" = threading model
//      CLSID\{clsid}\Implemented Categories\{catid}
//      Component Categories\{catid}         (created when missing)
//    Build it with trelo_component(NAME SOURCES ... LIBS trelo_com) in CMake; the build registers
//    every such server into build/registry.
//
// Singleton classes: every caller in the process gets the same object; the factory keeps one
// reference of its own, so the object lives until the process ends (it is never destroyed at exit).
#pragma once
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "platform/com/com.h"

namespace com {

// ---------------------------------------------------------------- identifiers at compile time
namespace detail {
constexpr int Hex(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
constexpr uint64_t HexAt(const char* s, int pos, int digits) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = Hex(s[pos + i]);
    if (h < 0) throw "bad hex digit in GUID";  // a compile error in a constant expression
    v = v << 4 | uint64_t(h);
  }
  return v;
}
}  // namespace detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) as a constant.
template <size_t N>
constexpr GUID MakeGuid(const char (&s)[N]) {
  static_assert(N == 37 || N == 39, "GUID text must be 36 characters, or 38 with braces");
  const char* p = N == 39 ? s + 1 : s;
  GUID g{};
  g.Data1 = static_cast<uint32_t>(detail::HexAt(p, 0, 8));
  g.Data2 = static_cast<uint16_t>(detail::HexAt(p, 9, 4));
  g.Data3 = static_cast<uint16_t>(detail::HexAt(p, 14, 4));
  g.Data4[0] = static_cast<uint8_t>(detail::HexAt(p, 19, 2));
  g.Data4[1] = static_cast<uint8_t>(detail::HexAt(p, 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::HexAt(p, 24 + 2 * i, 2));
  return g;
}

// The identifier of an interface type: specialised by TRELO_IID.
template <class I>
struct InterfaceId;

// Objects and locks alive in this module (DllCanUnloadNow). Each component server has its own
// count because component servers are built with hidden visibility.
inline std::atomic<long>& ModuleLockCount() {
  static std::atomic<long> count{0};
  return count;
}

// ---------------------------------------------------------------- reference-counted base
// The reference count, QueryInterface and creation of a class whose interfaces come from Impl: Impl
// derives from every interface listed (directly or through its own bases), so one class hierarchy of
// implementations (a base manager and the managers built on it) can share the code of its interfaces.
template <class Derived, class Impl, class... Interfaces>
class ObjectOn : public Impl {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  ObjectOn() { ModuleLockCount().fetch_add(1, std::memory_order_relaxed); }
  virtual ~ObjectOn() { ModuleLockCount().fetch_sub(1, std::memory_order_relaxed); }
  ObjectOn(const ObjectOn&) = delete;
  ObjectOn& operator=(const ObjectOn&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      ((riid == InterfaceId<Interfaces>::value && !*ppv ? (*ppv = static_cast<Interfaces*>(this), 0) : 0), ...);
    }
    if (!*ppv) return static_cast<Derived*>(this)->QueryInterfaceExtra(riid, ppv);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override {
    long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) static_cast<Derived*>(this)->OnLastRelease();
    return static_cast<ULONG>(left);
  }

  // Hooks a class may hide with its own.
  HRESULT FinalConstruct() { return S_OK; }
  // The last reference went (on the thread that released it): the object is deleted.
  void OnLastRelease() { delete static_cast<Derived*>(this); }
  HRESULT QueryInterfaceExtra(REFIID, void** ppv) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  // A new object, asked for riid. The object is deleted when construction or the query fails.
  template <class... Args>
  static HRESULT CreateInstance(REFIID riid, void** ppv, Args&&... args) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    Derived* obj = new (std::nothrow) Derived(std::forward<Args>(args)...);
    if (!obj) return E_OUTOFMEMORY;
    obj->AddRef();
    HRESULT hr = obj->FinalConstruct();
    if (SUCCEEDED(hr)) hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }

  // This object as IUnknown, without a new reference.
  IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 private:
  std::atomic<long> refs_{0};
};

// The base classes of an object, as one class (com::ObjectOn's Impl).
template <class... B>
struct Bases : B... {
 protected:
  ~Bases() = default;
};

// An object implementing the listed interfaces itself.
template <class Derived, class... Interfaces>
class Object : public ObjectOn<Derived, Bases<Interfaces...>, Interfaces...> {};

// A new object held by a ComPtr (null when construction failed).
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!obj) return {};
  ComPtr<T> p(obj);
  if (FAILED(obj->FinalConstruct())) return {};
  return p;
}

// ---------------------------------------------------------------- class factories
// Factories are static objects of their module: they count references truly but are never deleted.
class FactoryBase : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG Release() override { return static_cast<ULONG>(refs_.fetch_sub(1) - 1); }
  HRESULT LockServer(BOOL lock) override {
    ModuleLockCount().fetch_add(lock ? 1 : -1);
    return S_OK;
  }

 protected:
  ~FactoryBase() = default;

 private:
  std::atomic<long> refs_{1};  // the module's own reference
};

template <class T>
class PlainFactory final : public FactoryBase {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return T::CreateInstance(riid, ppv);
  }
};

template <class T>
class SingletonFactory final : public FactoryBase {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    std::lock_guard lk(mutex_);
    if (!object_) {
      IUnknown* unk = nullptr;
      HRESULT hr = T::CreateInstance(IID_IUnknown, reinterpret_cast<void**>(&unk));
      if (FAILED(hr)) return hr;
      object_ = unk;  // the factory's own reference, never released
    }
    return object_->QueryInterface(riid, ppv);
  }

 private:
  std::mutex mutex_;
  IUnknown* object_ = nullptr;
};

// The one factory of a class in this module (a reference for the caller is added).
template <class F>
IClassFactory* StaticFactory() {
  static F* factory = new F;  // never destroyed: objects may outlive static destruction
  factory->AddRef();
  return factory;
}

// ---------------------------------------------------------------- module table
struct ClassEntry {
  CLSID clsid;
  IClassFactory* (*factory)();  // with a reference for the caller
  std::string description;
  std::string threading_model;
  std::vector<CATID> categories;
};

template <class T>
ClassEntry Class(const CLSID& clsid, std::string description, std::string threading_model = "Both",
                 std::initializer_list<CATID> categories = {}) {
  return {clsid, &StaticFactory<PlainFactory<T>>, std::move(description), std::move(threading_model), categories};
}

template <class T>
ClassEntry SingletonClass(const CLSID& clsid, std::string description, std::string threading_model = "Both",
                          std::initializer_list<CATID> categories = {}) {
  return {clsid, &StaticFactory<SingletonFactory<T>>, std::move(description), std::move(threading_model),
          categories};
}

// The bodies of the four exports (com_module.cpp). `address_in_module` is any function of the
// server, used to find its file.
HRESULT ModuleGetClassObject(const std::vector<ClassEntry>& classes, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT ModuleRegister(const std::vector<ClassEntry>& classes, const void* address_in_module);
HRESULT ModuleUnregister(const std::vector<ClassEntry>& classes);
inline HRESULT ModuleCanUnloadNow() { return ModuleLockCount().load() == 0 ? S_OK : S_FALSE; }

// The entry points every component server exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllCanUnloadNowFn = HRESULT (*)();

// Which registration export of a component server CallServerEntry calls.
enum class ServerEntry { kRegister, kUnregister };
// Loads the component server at `path` (kept loaded: the classes it registers are served from
// it) and calls its DllRegisterServer or DllUnregisterServer: the export's own result, or
// E_FAIL with `why` said (when given) if the server does not load or has no such export.
HRESULT CallServerEntry(const std::string& path, ServerEntry entry, std::string* why = nullptr);

}  // namespace com

#define TRELO_IID(Interface, iid)                     \
  template <>                                         \
  struct com::InterfaceId<Interface> {                \
    static constexpr const IID& value = iid;          \
  };

#define TRELO_COM_EXPORT extern "C" __attribute__((visibility("default")))

#define TRELO_COM_MODULE(...)                                                                        \
  static const std::vector<com::ClassEntry>& TreloModuleClasses() {                                 \
    static const std::vector<com::ClassEntry> classes{__VA_ARGS__};                                 \
    return classes;                                                                                  \
  }                                                                                                  \
  TRELO_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {             \
    return com::ModuleGetClassObject(TreloModuleClasses(), clsid, riid, ppv);                       \
  }                                                                                                  \
  TRELO_COM_EXPORT HRESULT DllRegisterServer() {                                                    \
    return com::ModuleRegister(TreloModuleClasses(), reinterpret_cast<const void*>(&TreloModuleClasses)); \
  }                                                                                                  \
  TRELO_COM_EXPORT HRESULT DllUnregisterServer() { return com::ModuleUnregister(TreloModuleClasses()); } \
  TRELO_COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

TRELO_IID(IUnknown, IID_IUnknown)
TRELO_IID(IClassFactory, IID_IClassFactory)
TRELO_IID(IMalloc, IID_IMalloc)

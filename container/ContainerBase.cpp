#include "container/ContainerBase.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "common/reszip/ResZip.h"
#include "common/spine/SpineText.h"

// The container's own description, zipped at build time.
extern const reszip::EmbeddedZip kContainerFltInfoZip;

namespace {

std::u16string FromBstr(const BSTR* b) {
  if (!b || !*b) return {};
  return std::u16string(*b, SysStringLen(*b));
}

// A BSTR that lives for one call.
class TempBstr {
 public:
  explicit TempBstr(std::u16string_view text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~TempBstr() { SysFreeString(b_); }
  TempBstr(const TempBstr&) = delete;
  TempBstr& operator=(const TempBstr&) = delete;
  MsgParam Address() { return reinterpret_cast<MsgParam>(&b_); }
  BSTR* Ptr() { return &b_; }

 private:
  BSTR b_;
};

template <class T>
MsgParam Param(T* p) {
  return reinterpret_cast<MsgParam>(p);
}

std::string Narrow(const char16_t* s, size_t max) { return text::Utf16ToUtf8(std::u16string_view(s, text::U16Length(s, max))); }

}  // namespace

CBase::CBase() {
  own_info_.SetVersion(u"" TRELO_CONTAINER_VERSION);
  own_info_.SetClassId(CLSID_Container);
}

CBase::~CBase() {
  UnloadProject(true);
  sessions_.Reset(false);
  ReleaseAllComponents();
}

HRESULT CBase::Initialize(int64_t host, BSTR* path, IkaFilterMgr* owner, int64_t* /*result*/) {
  // Without a working folder the description would land at the file-system root.
  const std::u16string folder = FromBstr(path);
  if (folder.empty()) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);

  host_ = host;
  owner_ = owner;
  base_folder_ = folder;
  const std::string base = text::Utf16ToUtf8(folder);
  component_folder_ = base + "/" + GuidToString(CLSID_Container) + "/" + TRELO_CONTAINER_VERSION;
  std::error_code ec;
  std::filesystem::create_directories(component_folder_, ec);

  if (!reszip::ExtractFltInfo(kContainerFltInfoZip, component_folder_, &description_path_))
    TRELO_TRACE(trace::kError, "no component description in %s", component_folder_.c_str());
  description_loaded_ = own_info_.LoadFile(text::Utf8ToUtf16(description_path_).c_str()) == 1;
  if (!description_loaded_) {
    host_ = 0;
    owner_ = nullptr;
    return static_cast<HRESULT>(ERROR_APP_INIT_FAILURE);
  }
  const HRESULT hr = DiscoverComponents(base_folder_.c_str());
  if (hr != S_OK) {
    host_ = 0;
    owner_ = nullptr;
  }
  return hr;
}

HRESULT CBase::DiscoverComponents(const char16_t* folder) {
  std::vector<CLSID> classes;
  const HRESULT hr = ListClassesOfCategory(CATID_FilterComponents, &classes);
  if (FAILED(hr)) return hr;
  TempBstr folder_bstr(folder);
  for (const CLSID& clsid : classes) {
    const std::string name = GuidToString(clsid);
    IkaFilter* filter = nullptr;
    HRESULT r = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(r) || !filter) {
      TRELO_TRACE(trace::kWarn, "%s not created (0x%08X)", name.c_str(), unsigned(r));
      continue;
    }
    int64_t init_result = 0;
    r = filter->Initialize(host_, folder_bstr.Ptr(), owner_, &init_result);
    // Only a component that is ready (0) and describes itself is kept; the others
    // are released at once, never used again.
    if (r != S_OK) {
      TRELO_TRACE(trace::kWarn, "%s Initialize answered %d", name.c_str(), int(r));
      filter->Release();
      continue;
    }
    ComponentInfoQuery query{};
    int64_t scratch = 0;
    r = filter->Send3(filter, kMsgQueryInfo, Param(&query), 0, Param(&scratch));
    if (FAILED(r) || !query.info || query.info->name[0] == 0) {
      TRELO_TRACE(trace::kWarn, "%s gave no description (%d)", name.c_str(), int(r));
      filter->Release();
      continue;
    }
    ComponentEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(&entry.info, query.info, std::min<uint64_t>(query.length, sizeof(ComponentInfo)));
    entry.filter = filter;
    table_.push_back(entry);
  }
  return S_OK;
}

IkaFilter* CBase::FindComponentByName(const char16_t* name) const {
  if (!name) return nullptr;
  for (const ComponentEntry& row : table_) {
    const std::u16string_view row_name(row.info.name, text::U16Length(row.info.name, std::size(row.info.name)));
    if (U16EqualNoCase(row_name, name)) return row.filter;
  }
  return nullptr;
}

void CBase::SendToAllComponents(uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3) {
  for (const ComponentEntry& row : table_) {
    int64_t scratch = 0;
    if (row.filter) row.filter->Send(nullptr, id, p1, p2, p3, Param(&scratch));
  }
}

void CBase::ReleaseAllComponents() {
  default_layout_ = nullptr;
  for (ComponentEntry& row : table_) {
    IkaFilter* f = row.filter;
    row.filter = nullptr;
    if (f) f->Release();
  }
  table_.clear();
}

void CBase::UnloadProject(bool notify) {
  if (!description_loaded_) return;
  // Cleared first: a component that answers the unload by broadcasting it again is not told twice.
  description_loaded_ = false;
  if (notify) SendToAllComponents(kMsgUnload, 0, 0, 0);
}

HRESULT CBase::HasService(BSTR* service_id, int32_t flag, MsgParam, MsgParam) {
  if (flag != 0) return E_NOTIMPL;
  const std::u16string id = FromBstr(service_id);
  return own_info_.HasProvidedService(service_id && *service_id ? id.c_str() : nullptr);
}

HRESULT CBase::LoadProject(BSTR* source, BSTR* location, int32_t flag, int64_t* /*reserved*/) {
  if (!source || !location || flag == 0) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  const std::u16string source_text = FromBstr(source);
  const std::u16string location_text = FromBstr(location);

  sessions_.Reset(true);
  project_loaded_ = false;
  // A repeated load starts from an empty connection list, so the previous load's
  // sessions are not announced again.
  project_.Reset(false);

  if (const uint32_t r = ParseProjectLocation(location_text, &location_)) return static_cast<HRESULT>(r);

  if (!source_text.empty() && source_text[0] == u':') {
    project_.SetHeaderOnly(false);
    if (project_.Parse(text::Utf16ToUtf8(std::u16string_view(source_text).substr(1))) != 1)
      return static_cast<HRESULT>(ERROR_APP_INIT_FAILURE);
  } else if (project_.LoadFileChecked(source_text.c_str(), false) != S_OK) {
    return static_cast<HRESULT>(ERROR_APP_INIT_FAILURE);
  }

  for (const std::u16string& name : project_.Filters()) {
    if (!FindComponentByName(name.c_str())) {
      TRELO_TRACE(trace::kError, "project component %s not found", text::Utf16ToUtf8(name).c_str());
      return static_cast<HRESULT>(kErrComponentNotFound);
    }
  }

  for (FilterConnectionEntry& entry : project_.Connections()) {
    if (entry.connections.empty()) continue;
    if (const HRESULT r = ConnectSession(entry)) return r;
  }

  default_layout_ = FindComponentByName(project_.GetField(CJsonProjInfoMgr::kDefaultLayoutFilter));
  if (!default_layout_) {
    TRELO_TRACE(trace::kError, "default layout component %s not found",
                text::Utf16ToUtf8(project_.GetField(CJsonProjInfoMgr::kDefaultLayoutFilter)).c_str());
    return static_cast<HRESULT>(ERROR_OBJECT_NOT_FOUND);
  }
  default_layout_->Send(default_layout_, kMsgLayoutShow, 0, 0, 0, 0);

  int64_t code = MakeProjectLoadedCode(location_.browser_id, location_.host_kind);
  TempBstr where(location_.text);
  SendToAllComponents(kMsgProjectLoaded, Param(&code), where.Address(), 0);
  project_loaded_ = true;
  return S_OK;
}

HRESULT CBase::ConnectSession(FilterConnectionEntry& entry) {
  const int32_t serial = sessions_.NextSerial();
  for (ConnectionEntry& c : entry.connections) {
    IkaFilter* provider = FindComponentByName(c.provider);
    if (!provider) {
      TRELO_TRACE(trace::kError, "provider %s not found", Narrow(c.provider, 64).c_str());
      return static_cast<HRESULT>(kErrComponentNotFound);
    }
    c.provider_filter = provider;
    IkaFilter* consumer = FindComponentByName(c.consumer);
    if (!consumer) {
      TRELO_TRACE(trace::kError, "consumer %s not found", Narrow(c.consumer, 64).c_str());
      return static_cast<HRESULT>(kErrComponentNotFound);
    }
    c.consumer_filter = consumer;
    // Each consumer gets its own copy of the value, so one cannot change what the next sees.
    int64_t value = MakeSessionValue(serial, entry.session_id);
    int64_t scratch = 0;
    TempBstr services(std::u16string_view(c.services, text::U16Length(c.services, std::size(c.services))));
    const HRESULT r = consumer->Send(nullptr, kMsgConnectSession, Param(&value), services.Address(),
                                     reinterpret_cast<MsgParam>(provider), Param(&scratch));
    if (r != S_OK) {
      TRELO_TRACE(trace::kError, "%s refused session %d (%d)", Narrow(c.consumer, 64).c_str(), entry.session_id,
                  int(r));
      return static_cast<HRESULT>(ERROR_CONNECTION_INVALID);
    }
    if (sessions_.AddConnection(entry.session_id, serial, provider, consumer, c.services) != S_OK)
      return static_cast<HRESULT>(ERROR_CONNECTION_INVALID);
  }
  return S_OK;
}

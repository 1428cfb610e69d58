#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"

#include <optional>

#include "platform/com/categories.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace Lumora1 {

CLumoraCtrl::~CLumoraCtrl() {
  // The agent (a member declared after the payloads) joins its worker before they go.
  if (window_) DestroyWindow(window_);
}

HRESULT CLumoraCtrl::Create(QWidget* page, int placeholderId, REFGUID category, REFIID iid, const char16_t* classText,
                            int width, int height) {
  const std::optional<GUID> wanted = GuidFromString(text::Utf16ToUtf8(classText ? classText : u""));
  ComPtr<ICatInformation> cats;
  ComPtr<IEnumGUID> classes;
  ComPtr<IkaFilter> component;
  if (wanted && SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                                           cats.put_void())) &&
      SUCCEEDED(cats->EnumClassesOfCategories(1, &category, 0, nullptr, classes.put()))) {
    GUID batch[20];
    ULONG got = 0;
    bool done = false;
    while (!done && SUCCEEDED(classes->Next(20, batch, &got)) && got > 0) {
      for (ULONG i = 0; i < got && !done; ++i) {
        if (batch[i] != *wanted) continue;
        done = true;   // the first match decides, created or not
        ComPtr<IUnknown> unknown;
        if (SUCCEEDED(CoCreateInstance(batch[i], nullptr, CLSCTX_INPROC_SERVER, iid, unknown.put_void())))
          unknown->QueryInterface(IID_IkaFilter, component.put_void());
      }
      if (got < 20) break;
    }
  }
  if (!component) TRELO_TRACE(trace::kWarn, "the live-preview component is not there");
  const HRESULT hr = Attach(page, placeholderId, component.get(), width, height);
  return component ? hr : E_FAIL;
}

HRESULT CLumoraCtrl::Attach(QWidget* page, int placeholderId, IkaFilter* component, int width, int height) {
  QWidget* placeholder = page ? FindDlgItem(page, placeholderId) : nullptr;
  if (!placeholder || (Widget() != placeholder && !SubclassWindow(placeholder))) return E_FAIL;
  // The top-left corner stays; a size above 0 replaces the current one.
  if (width > 0 || height > 0) {
    const QPoint at = placeholder->pos();
    placeholder->setGeometry(at.x(), at.y(), width > 0 ? width : placeholder->width(),
                             height > 0 ? height : placeholder->height());
  }
  if (!window_) window_ = win::CreateObjectWindow(placeholder, [](MSG&) -> LRESULT { return 0; });
  if (!component) return E_FAIL;
  agent_.SetTarget(component);
  agent_.SetSender(nullptr);
  agent_.SetTimeout(kCommandTimeoutMs, true);
  created_ = 1;
  return 0;
}

HRESULT CLumoraCtrl::Command(uint64_t id, MsgParam p1, MsgParam p3) {
  if (!created_) return E_FAIL;
  const MsgParam p2 = 0;
  return agent_.SendCommand(id, &p1, &p2, &p3);
}

HRESULT CLumoraCtrl::StartLiveVideo(int32_t argA, int32_t argB, const std::u16string& streamText) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* s = &payload_.start;
  *s = PreviewStart{};
  s->window = static_cast<int64_t>(reinterpret_cast<intptr_t>(window_));
  s->argA = argA;
  s->argB = argB;
  text::CopyToField(s->streamText, streamText);
  const HRESULT hr = Command(kPreviewStart, 0, reinterpret_cast<MsgParam>(s));
  running_ = hr == 0;
  return hr;
}

HRESULT CLumoraCtrl::StopLiveVideo() {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* w = &payload_.stopWindow;
  *w = static_cast<int64_t>(reinterpret_cast<intptr_t>(window_));
  const HRESULT hr = Command(kPreviewStop, reinterpret_cast<MsgParam>(w), 0);
  if (hr == 0) running_ = false;
  return hr;
}

HRESULT CLumoraCtrl::ShowPanel(int32_t panel, bool show, const std::u16string& text) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* t = &payload_.panelText;
  *t = PreviewPanelText{};
  t->panel = panel;
  t->show = show ? 1 : 0;
  text::CopyToField(t->text, text);
  return Command(kPreviewPanelText, 0, reinterpret_cast<MsgParam>(t));
}

HRESULT CLumoraCtrl::ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text,
                                    int32_t largestWidth, int32_t largestHeight) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* m = &payload_.maskWindow;
  *m = PreviewMaskWindow{};
  m->number = number;
  m->show = show ? 1 : 0;
  m->value = value;
  text::CopyToField(m->text, text);
  m->largestWidth = largestWidth;
  m->largestHeight = largestHeight;
  return Command(kPreviewMaskWindow, 0, reinterpret_cast<MsgParam>(m));
}

HRESULT CLumoraCtrl::SetMaskWindows(const PreviewMaskList& list) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* l = &payload_.masks;
  *l = list;
  return Command(kPreviewSetMasks, 0, reinterpret_cast<MsgParam>(l));
}

HRESULT CLumoraCtrl::ReadMaskWindows(PreviewMaskList* list) {
  if (!created_) return E_FAIL;
  if (!list) return E_POINTER;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  // Read into a buffer of the control's own: the caller's may be gone when a late
  // answer arrives.
  auto* r = &payload_.read;
  *r = *list;
  const HRESULT hr = Command(kPreviewReadMasks, 0, reinterpret_cast<MsgParam>(r));
  if (hr == 0) *list = *r;
  return hr;
}

HRESULT CLumoraCtrl::SetMotionWindows(const PreviewMotionList& list) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* l = &payload_.motion;
  *l = list;
  return Command(kPreviewSetMotion, 0, reinterpret_cast<MsgParam>(l));
}

HRESULT CLumoraCtrl::ReadMotionWindows(PreviewMotionList* list) {
  if (!created_) return E_FAIL;
  if (!list) return E_POINTER;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* r = &payload_.motionRead;
  *r = PreviewMotionList{};
  const HRESULT hr = Command(kPreviewReadMotion, 0, reinterpret_cast<MsgParam>(r));
  if (hr == 0) *list = *r;
  return hr;
}

HRESULT CLumoraCtrl::SelectPanel(int32_t panel) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* s = &payload_.select;
  *s = PreviewPanelSelect{};
  s->v[0] = panel, s->v[1] = 1, s->v[2] = 2, s->v[3] = 1, s->v[4] = 0xFFFF;
  return Command(kPreviewSelectPanel, 0, reinterpret_cast<MsgParam>(s));
}

HRESULT CLumoraCtrl::SetPanels(const PreviewPanelList& list) {
  if (!created_) return E_FAIL;
  if (agent_.IsBusy()) return CkaFilterTxdProxy::kBusy;
  auto* l = &payload_.panels;
  *l = list;
  return Command(kPreviewSetPanels, 0, reinterpret_cast<MsgParam>(l));
}

QSize CLumoraCtrl::ClientSize() const {
  const QWidget* w = Widget();
  return w ? w->size() : QSize();
}

void CLumoraCtrl::SetInputEnabled(bool enabled) {
  if (QWidget* w = Widget()) w->setEnabled(enabled);
}

HRESULT CLumoraCtrl::SetDisplayMode(int32_t mode) { return Command(kPreviewDisplayMode, 0, static_cast<MsgParam>(mode)); }

}  // namespace Lumora1

/*
 * Finds the live-preview component through its COM category, ties it to a placeholder widget and a
 * window, and turns each operation into one command for the agent. Operations with data build a
 * payload on the heap, pass its address as a message parameter and give the command a share in it,
 * so the caller's own data may go at once. Attach has to succeed first: until it sets created_,
 * Command answers E_FAIL and posts nothing. running_ and startStop_ are kept here, so that a late
 * answer to an old start cannot change the state of a newer one.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"

#include <optional>

#include "platform/com/categories.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace Lumora1 {

CLumoraCtrl::~CLumoraCtrl() {
  // The agent's commands own their payloads; it lets those posted reach the component before
  // it goes (a stop among them), and only then does the window they name go.
  agent_.Close();
  if (window_) DestroyWindow(window_);
}

HRESULT CLumoraCtrl::Create(QWidget* page, int placeholderId, REFGUID category, REFIID iid, const char16_t* classText,
                            int width, int height) {
  // Text that is not a GUID leaves this empty, and the whole search is skipped.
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
    // Next also succeeds when it delivers fewer than asked, so the count in got decides. With 23
    // classes the first round brings 20 and the second 3, and the short batch ends the loop
    // without a further call.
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
  // Runs even without a component, so that the placeholder still gets its size and window; the
  // next line then reports the failure.
  const HRESULT hr = Attach(page, placeholderId, component.get(), width, height);
  return component ? hr : E_FAIL;
}

HRESULT CLumoraCtrl::Attach(QWidget* page, int placeholderId, IkaFilter* component, int width, int height) {
  QWidget* placeholder = page ? FindDlgItem(page, placeholderId) : nullptr;
  // A placeholder that is already subclassed is accepted as it is, so Attach can be repeated on
  // the same one.
  if (!placeholder || (Widget() != placeholder && !SubclassWindow(placeholder))) return E_FAIL;
  // The top-left corner stays; a size above 0 replaces the current one.
  if (width > 0 || height > 0) {
    // Each dimension is decided separately: 800 x 0 on a 304 x 171 placeholder gives 800 x 171.
    const QPoint at = placeholder->pos();
    placeholder->setGeometry(at.x(), at.y(), width > 0 ? width : placeholder->width(),
                             height > 0 ? height : placeholder->height());
  }
  // Made once and kept for later calls; the destructor destroys it.
  if (!window_) window_ = win::CreateObjectWindow(placeholder, [](MSG&) -> LRESULT { return 0; });
  if (!component) return E_FAIL;
  // The agent is set up completely before created_ opens the way for Command.
  agent_.SetTarget(component);
  agent_.SetSender(nullptr);
  agent_.SetTimeout(kCommandTimeoutMs, true);
  created_ = 1;
  return 0;
}

void CLumoraCtrl::Command(uint64_t id, MsgParam p1, MsgParam p3, std::shared_ptr<const void> payload, Done done) {
  if (!created_) {
    agent_.Answer(std::move(done), E_FAIL);
    return;
  }
  agent_.Post(id, p1, 0, p3, std::move(payload), std::move(done));
}

void CLumoraCtrl::StartLiveVideo(int32_t argA, int32_t argB, const std::u16string& streamText, Done done) {
  auto s = std::make_shared<PreviewStart>();
  // The handle travels as a 64-bit integer, whatever the size of a pointer.
  s->window = static_cast<int64_t>(reinterpret_cast<intptr_t>(window_));
  s->argA = argA;
  s->argB = argB;
  text::CopyToField(s->streamText, streamText);
  // Set when the start is asked, not when it is answered, so IsRunning is true while the answer is
  // still pending. Without a component it stays false.
  running_ = created_ != 0;
  // Numbers this request. After start (1), stop (2) and start (3), a failure of the first start
  // arrives with 1 while the counter is at 3, and running_ is left alone.
  const uint64_t asked = ++startStop_;
  CommandWith(kPreviewStart, std::move(s), [this, asked, done = std::move(done)](HRESULT hr) {
    // The agent's answers never outlive the control. A start that timed out may still come: it
    // counts as running, so that leaving the page stops it.
    if (hr != 0 && hr != CkaFilterTxdProxy::kTimedOut && asked == startStop_) running_ = false;
    if (done) done(hr);
  });
}

void CLumoraCtrl::StopLiveVideo(Done done) {
  // A stop carries nothing but the window handle, and its address goes in p1 rather than p3, which
  // is why CommandWith is not used.
  auto w = std::make_shared<int64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(window_)));
  running_ = false;
  // Detaches any start still waiting for its answer from running_.
  ++startStop_;
  // The address is taken before the call because w is moved in the same argument list; read there,
  // it could already be null.
  const MsgParam p1 = reinterpret_cast<MsgParam>(w.get());
  Command(kPreviewStop, p1, 0, std::move(w), std::move(done));
}

void CLumoraCtrl::ShowPanel(int32_t panel, bool show, const std::u16string& text, Done done) {
  auto t = std::make_shared<PreviewPanelText>();
  t->panel = panel;
  t->show = show ? 1 : 0;
  text::CopyToField(t->text, text);
  CommandWith(kPreviewPanelText, std::move(t), std::move(done));
}

void CLumoraCtrl::ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text,
                                 int32_t largestWidth, int32_t largestHeight, Done done) {
  auto m = std::make_shared<PreviewMaskWindow>();
  m->number = number;
  m->show = show ? 1 : 0;
  m->value = value;
  text::CopyToField(m->text, text);
  m->largestWidth = largestWidth;
  m->largestHeight = largestHeight;
  CommandWith(kPreviewMaskWindow, std::move(m), std::move(done));
}

void CLumoraCtrl::SetMaskWindows(const PreviewMaskList& list, Done done) {
  // The command gets its own copy, so the caller may change or drop the list right after the call.
  CommandWith(kPreviewSetMasks, std::make_shared<PreviewMaskList>(list), std::move(done));
}

template <class List>
void CLumoraCtrl::Read(uint64_t id, std::function<void(HRESULT, const List&)> done) {
  // The component fills a buffer the command owns: the page may be gone when it answers.
  auto r = std::make_shared<List>();
  CommandWith(id, r, [r, done = std::move(done)](HRESULT hr) {
    // Compared with 0 and not tested with SUCCEEDED, because the time-out code 258 is positive and
    // would pass as success. After any failure the caller gets an empty list, not a partly filled
    // buffer.
    if (done) done(hr, hr == 0 ? *r : List{});
  });
}

void CLumoraCtrl::ReadMaskWindows(MasksRead done) { Read(kPreviewReadMasks, std::move(done)); }

void CLumoraCtrl::SetMotionWindows(const PreviewMotionList& list, Done done) {
  CommandWith(kPreviewSetMotion, std::make_shared<PreviewMotionList>(list), std::move(done));
}

void CLumoraCtrl::ReadMotionWindows(MotionRead done) { Read(kPreviewReadMotion, std::move(done)); }

void CLumoraCtrl::SelectPanel(int32_t panel, Done done) {
  auto s = std::make_shared<PreviewPanelSelect>();
  s->v[0] = panel, s->v[1] = 1, s->v[2] = 2, s->v[3] = 1, s->v[4] = 0xFFFF;
  CommandWith(kPreviewSelectPanel, std::move(s), std::move(done));
}

void CLumoraCtrl::SetPanels(const PreviewPanelList& list, Done done) {
  CommandWith(kPreviewSetPanels, std::make_shared<PreviewPanelList>(list), std::move(done));
}

void CLumoraCtrl::SetDisplayMode(int32_t mode, Done done) {
  // The mode fits in the parameter itself, so there is no payload to keep alive.
  Command(kPreviewDisplayMode, 0, static_cast<MsgParam>(mode), nullptr, std::move(done));
}

QSize CLumoraCtrl::ClientSize() const {
  const QWidget* w = Widget();
  // Without a placeholder the size is Qt's invalid one, -1 x -1, not 0 x 0.
  return w ? w->size() : QSize();
}

void CLumoraCtrl::SetInputEnabled(bool enabled) {
  if (QWidget* w = Widget()) w->setEnabled(enabled);
}

}  // namespace Lumora1

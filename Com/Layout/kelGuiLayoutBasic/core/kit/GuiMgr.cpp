/*
 * Creates a window's GUI objects, hands them painting, mouse points and timers, and posts their
 * events back to the window. The base manager keeps raw pointers in creation order, and that one
 * list sets the order of painting, relaying and searching. Each concrete manager owns its buttons,
 * panels and menus as members, places them in CreateObjects and adds them to the list, so
 * CreateObjects comes before anything else has an effect. Timer ids carry the number of the object
 * concerned in their low 24 bits. At the end, a probe view turns the same list into plain maps of
 * names, rectangles and states.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"

#include <QVariantMap>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/win/messages.h"
#include "res/text_ids.h"

namespace {

// Each half goes through int16_t to keep its sign, since a point left of or above the window is
// negative: 0xFFFB000A gives x = 10, y = -5. Without the cast y would be 65531.
POINT SplitPoint(LPARAM lparam) {
  return POINT{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

}  // namespace

// ---------------------------------------------------------------- base

// The objects are members of the concrete managers, gone by now: only the list is dropped.
CkaGuiMgrBase::~CkaGuiMgrBase() { objects_.clear(); }

// Runs once per destructor level, the most derived first. That first run resets every object while
// all of them still exist; the runs in the base destructors then find an empty list and so never
// touch a member already destroyed.
int32_t CkaGuiMgrBase::ResetObjects() {
  for (__ikaGuiObj* o : objects_) o->Reset();
  objects_.clear();
  primary_ = nullptr;
  return 1;
}

// List order is also stacking order: an object added later draws over an earlier one. The save and
// restore keep pens, fonts and modes set by the objects from reaching the caller's painter.
int32_t CkaGuiMgrBase::Paint(QPainter* painter) {
  if (!painter) return 0;
  painter->save();
  painter->setBackgroundMode(Qt::TransparentMode);
  for (__ikaGuiObj* o : objects_) o->Paint(painter);
  painter->restore();
  return 1;
}

// Neither moves an object nor updates area_, so positions worked out from the right edge in
// CreateObjects stay as they were unless a derived manager overrides this.
int32_t CkaGuiMgrBase::OnResize(const RECT&) { return 1; }

// 0 tells the caller that the id lies below the object timers' range; 1 claims the timer without
// doing anything.
int32_t CkaGuiMgrBase::OnTimer(UINT_PTR id) { return id < kTimerGuiObjBase ? 0 : 1; }

int32_t CkaGuiMgrBase::OnMouseMove(POINT pt) { return Relay(&__ikaGuiObj::OnMouseMove, pt); }
int32_t CkaGuiMgrBase::OnLButtonUp(POINT pt) { return Relay(&__ikaGuiObj::OnLButtonUp, pt); }
int32_t CkaGuiMgrBase::OnRButtonUp(POINT pt) { return Relay(&__ikaGuiObj::OnRButtonUp, pt); }
int32_t CkaGuiMgrBase::OnLButtonDown(POINT pt) { return Relay(&__ikaGuiObj::OnLButtonDown, pt); }
int32_t CkaGuiMgrBase::OnRButtonDown(POINT pt) { return Relay(&__ikaGuiObj::OnRButtonDown, pt); }

// The handlers run inside a loop over the list, so none may add or remove objects: that would
// invalidate the loop's iterators. OnGuiEvent only posts, so the window reacts to a click after
// this loop has ended.
int32_t CkaGuiMgrBase::Relay(int32_t (__ikaGuiObj::*handler)(POINT), POINT pt) {
  // Every object hears every point, also when an earlier one took it.
  for (__ikaGuiObj* o : objects_) (o->*handler)(pt);
  return 1;
}

// Fails with 0 until the window has given its handle. p1 and p2 are dropped here; CGuiMgr_Emap
// overrides this to pass p1 on.
int32_t CkaGuiMgrBase::OnGuiEvent(int32_t objectId, int32_t code, int32_t, int32_t) {
  if (!hwnd_) return 0;
  // Id 103 with code 2 becomes 0x00020067. The masks keep a negative code from spilling over the
  // id, but the receiver then reads it unsigned: -1 arrives as 65535.
  const WPARAM w = (static_cast<WPARAM>(objectId) & 0xFFFF) | ((static_cast<WPARAM>(code) & 0xFFFF) << 16);
  return PostMessageW(hwnd_, WM_GUIOBJ_EVENT, w, 0) ? 1 : 0;
}

// Does nothing before a close button has been made and after ResetObjects, when primary_ is null.
void CkaGuiMgrBase::ResetPrimaryObject() {
  if (primary_) primary_->ResetState(false);
}

// These three call the virtual handlers, so a derived manager's override hears the point as well.
void CkaGuiMgrBase::RelayMouseMove(LPARAM lparam) { OnMouseMove(SplitPoint(lparam)); }
void CkaGuiMgrBase::RelayLButtonUp(LPARAM lparam) { OnLButtonUp(SplitPoint(lparam)); }
void CkaGuiMgrBase::RelayRButtonUp(LPARAM lparam) { OnRButtonUp(SplitPoint(lparam)); }

// Looks at top-level objects only: a button inside a panel or an item of a menu is not found. With
// duplicate ids the one added first wins.
CkaGuiObjBase* CkaGuiMgrBase::FindObject(int32_t id) const {
  for (__ikaGuiObj* o : objects_) {
    auto* b = dynamic_cast<CkaGuiObjBase*>(o);
    if (b && b->Id() == id) return b;
  }
  return nullptr;
}

// AddObject does not look for duplicates, so calling this twice for one button without
// ResetObjects between would have it painted and relayed to twice. CkaGuiWindow keeps to one
// creation through its own flag.
void CkaGuiMgrBase::MakeCloseButton(CkaGuiBtn& button, const RECT& square) {
  button.SetSelectionBrush(0xFE9929);
  button.Init(InitFor(103, square, kGuiKindButton, kGuiFlagContent | kGuiFlagInput));
  button.SetBrush(0xFFDCA0);
  button.SetPen(0xFFDCA0, 1, Qt::SolidLine);
  button.SetContentEnabled(true);
  button.LoadStateImages(u"PNG", pic::kCloseNormal, pic::kCloseHover, pic::kCloseHover);
  AddObject(&button);
  // The first button made stays the primary one; later calls leave it alone.
  if (!primary_) primary_ = &button;
}

// The text is fetched once and kept, so a change of language shows only after another call.
void CkaGuiMgrBase::SetTitle(uint32_t stringId) {
  titleFont_ = gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{24});
  title_ = layout::TextU16(stringId);
  titleColour_ = 0xFFFFFF;
  titlePos_ = POINT{20, 8};
}

// Tests the painter itself because CkaGuiMgrTitled::Paint calls it ahead of the base's null test.
void CkaGuiMgrBase::PaintTitle(QPainter* p) {
  if (!p || title_.empty()) return;
  p->save();
  p->setFont(titleFont_);
  p->setPen(gui::ToQColor(titleColour_));
  p->drawText(QRect(titlePos_.x, titlePos_.y, 600, 32), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
              QString::fromStdU16String(title_));
  p->restore();
}

// ---------------------------------------------------------------- small managers

int32_t CGuiMgr_Logout::CreateObjects(const RECT& area) {
  area_ = area;
  const LONG r = area.right;
  // With r = 400 the square runs from 358 to 386: 28 wide, 14 pixels from the right edge.
  MakeCloseButton(closeButton, RECT{r - 42, 4, r - 14, 32});
  return 1;
}

int32_t CGuiMgr_Login::CreateObjects(const RECT& area) {
  area_ = area;
  const LONG r = area.right;
  MakeCloseButton(closeButton, RECT{r - 42, 84, r - 14, 112});
  loginButton.SetSelectionBrush(0xFE9929);
  // Shares an edge with the close button: with r = 400 this one covers 330 to 358 and the close
  // button 358 to 386.
  loginButton.Init(InitFor(101, RECT{r - 70, 84, r - 42, 112}, kGuiKindButton, kGuiFlagContent | kGuiFlagInput));
  loginButton.SetContentEnabled(true);
  loginButton.LoadStateImages(u"PNG", pic::kMinimizeNormal, pic::kMinimizeHover, pic::kMinimizeHover);
  AddObject(&loginButton);
  return 1;
}

// ResetPrimaryObject would reach the close button only, hence both are reset by name.
void CGuiMgr_Login::ResetButtons() {
  closeButton.ResetState(false);
  loginButton.ResetState(false);
}

int32_t CkaGuiMgrTitled::CreateObjects(const RECT& area) {
  area_ = area;
  SetTitle(titleId_);
  const LONG r = area.right;
  MakeCloseButton(closeButton, RECT{r - 42, 6, r - 14, 34});
  return 1;
}

// The title goes first, so objects that overlap it are drawn on top.
int32_t CkaGuiMgrTitled::Paint(QPainter* painter) {
  PaintTitle(painter);
  return CkaGuiMgrBase::Paint(painter);
}

int32_t CGuiMgr_EmapConfig::OnControlId(int32_t id) { return id == 131 ? 0 : id - 131; }

// ---------------------------------------------------------------- configuration window

int32_t CGuiMgr_Config::CreateObjects(const RECT& area) {
  // Runs first so that the close button leads the list and becomes the primary object.
  CkaGuiMgrTitled::CreateObjects(area);
  const RECT menuRect{5, 40, 180, area.bottom};
  menu.Init(this, 3000, menuRect, kGuiKindContainer, kGuiFlagContent | kGuiFlagInput, layout::TextU16(txt::kConfiguration).c_str());
  // Asked once, while the menu is built; a later change of account does not alter the entries.
  const bool administrator = !accountType_ || accountType_() == 1;
  LONG y = 50;
  for (const SideMenuEntry& it : entries_) {
    // Skipped before y advances, so a left-out entry leaves no gap: of three entries with the
    // second skipped, the others stand at 50 and 88.
    if (it.administratorOnly && !administrator) continue;
    const uint32_t flags = kGuiFlagContent | kGuiFlagInput;
    CkaGuiBtn* b = menu.AddItem(it.id, RECT{menuRect.left, y, menuRect.right, y + 38}, flags, layout::TextU16(it.text).c_str());
    b->LoadItemImages(u"PNG", pic::kMenuItemNormal, pic::kMenuItemPressed, it.icon, it.icon);
    y += 38;
  }
  menu.SetExpanded(1);
  AddObject(&menu);
  return 1;
}

namespace {
// Checks the item with the id and unchecks the others; its position, or -1.
int32_t SelectItemOf(CkaGuiSideMenu& menu, int32_t id) {
  const int32_t position = menu.IndexOfItem(id);
  // Tested before UncheckAll, so an unknown id leaves the present choice checked.
  if (position < 0) return -1;
  menu.UncheckAll();
  CkaGuiBtn* item = menu.ItemAt(static_cast<size_t>(position));
  item->SetChecked(true);
  item->Invalidate(nullptr, false);
  return position;
}
}  // namespace

int32_t CGuiMgr_Config::SelectMenuItem(int32_t id) { return SelectItemOf(menu, id) < 0 ? 0 : 1; }

// ---------------------------------------------------------------- camera details window

namespace {
struct DetailEntry {
  int32_t id;
  uint32_t text;
  // A heading: it takes the larger step and no indent. Independent of `input`, as 301 is a heading
  // that can be clicked.
  bool group;
  bool input;
};
// Table order is the order on screen. ApplyCameraCaps addresses entries by these ids, so a changed
// id must be changed there too; 301, 303, 304, 305 and the heading with id 0 are not switched by
// it.
const DetailEntry kDetailEntries[] = {
    {301, txt::kMenuSystem, true, true},        {0, txt::kMenuMedia, true, false},
    {302, txt::kMenuDisplay, false, true},      {303, txt::kMenuVideo, false, true},
    {304, txt::kMenuImage, false, true},        {305, txt::kMenuPrivacy, false, true},
    {306, txt::kMenuAudio, false, true},        {307, txt::kMenuEventManagement, true, false},
    {308, txt::kMenuEventControl, false, true}, {309, txt::kMenuMotion, false, true},
    {310, txt::kMenuTampering, false, true},    {311, txt::kMenuAudioDetection, false, true},
    {312, txt::kMenuEventAction, false, true},  {314, txt::kMenuEventServer, true, false},
    {315, txt::kMenuEmail, false, true},        {316, txt::kMenuNetworkStorage, false, true},
    {317, txt::kMenuFtp, false, true}};
// Not the first row's position: the step is added before an entry is placed, so the first heading
// stands at 14 + 40 = 54.
constexpr LONG kDetailStartY = 14;
constexpr LONG kGroupStep = 40;
constexpr LONG kSubStep = 28;
}  // namespace

int32_t CGuiMgr_CameraDetails::CreateObjects(const RECT& area) {
  CkaGuiMgrTitled::CreateObjects(area);
  const RECT menuRect{5, 40, 191, area.bottom};
  menu.Init(this, 3000, menuRect, kGuiKindContainer, kGuiFlagContent | kGuiFlagInput,
            layout::TextU16(txt::kAdvancedSettings).c_str());
  LONG y = kDetailStartY;
  for (const DetailEntry& e : kDetailEntries) {
    // The first entries land at 54 (301), 94 (the heading with id 0), 122 (302) and 150 (303).
    y += e.group ? kGroupStep : kSubStep;
    const LONG left = e.group ? menuRect.left : menuRect.left + 16;
    const uint32_t flags = e.input ? (kGuiFlagContent | kGuiFlagInput) : kGuiFlagContent;
    CkaGuiBtn* b = menu.AddItem(e.id, RECT{left, y, menuRect.right + 12, y + 28}, flags, layout::TextU16(e.text).c_str());
    // ApplyCameraCaps reads this mark back to choose the step when it stacks the entries again.
    b->SetGroupEntry(e.group);
  }
  menu.SetExpanded(1);
  AddObject(&menu);
  return 1;
}

int32_t CGuiMgr_CameraDetails::SelectMenuItem(int32_t id) {
  const int32_t position = SelectItemOf(menu, id);
  if (position < 0) return 0;
  menu.SetSelected(position);
  return 1;
}

// Sets visibility first, then positions in a second pass, because an entry's place depends on
// which ones above it are shown. It can be called repeatedly: both passes start afresh from the
// record and kDetailStartY.
void CGuiMgr_CameraDetails::ApplyCameraCaps(const CameraCapsRecord& caps) {
  auto show = [&](int32_t id, bool visible) {
    const int32_t i = menu.IndexOfItem(id);
    if (i >= 0) menu.ItemAt(static_cast<size_t>(i))->Show(visible);
  };
  const bool events = caps.supportsEvents != 0;
  for (int32_t id : {307, 308, 312}) show(id, events);
  // The single detections need event support as well: motion = 1 with supportsEvents = 0 stays
  // hidden.
  show(309, events && caps.motion);
  show(310, events && caps.tampering);
  show(311, events && caps.audioDetection);
  for (int32_t id : {314, 315, 316, 317}) show(id, events);
  show(306, caps.audio1 || caps.audio2);
  show(302, caps.display != 0);
  // Visible entries stack from the top; hidden ones keep their place and take no room.
  LONG y = kDetailStartY;
  for (size_t i = 0; i < menu.ItemCount(); ++i) {
    CkaGuiBtn* item = menu.ItemAt(i);
    if (item->Hidden()) continue;
    y += item->IsGroupEntry() ? kGroupStep : kSubStep;
    // Keeps the left edge, and with it the indent. With 302 hidden, 303 moves up from 150 to 122.
    item->MoveTo(item->GetRect().left, y);
  }
  menu.Invalidate(nullptr, false);
}

// ---------------------------------------------------------------- e-map window

int32_t CGuiMgr_Emap::CreateObjects(const RECT& area) {
  area_ = area;
  const LONG r = area.right, top = area.top;
  panel.Init(InitFor(1002, RECT{r - 200, top + 2, r, top + 77}, kGuiKindContainer,
                     kGuiFlagContent | kGuiFlagInput | kGuiFlagHollow | kGuiFlagNoText));
  panel.SetContentEnabled(true);
  panel.SetLabelStrip(RECT{r - 200, top + 66, r, top + 90});
  panel.SetValueB(0xC07B37);
  panel.SetBrush(0xFFDCA0);
  panel.SetPen(0xFFDCA0, 1, Qt::SolidLine);
  panel.AddButton(131, kGuiKindFlashButton, RECT{64, 22, 114, 75}, kGuiFlagContent | kGuiFlagInput, u"PNG",
                  pic::kToolConfigNormal, pic::kToolConfigHover, pic::kToolConfigHover,
                  layout::TextU16(txt::kConfiguration).c_str(), nullptr);
  panel.AddButton(103, kGuiKindFlashButton, RECT{138, 22, 188, 75}, kGuiFlagContent | kGuiFlagInput, u"PNG",
                  pic::kEmapCloseNormal, pic::kEmapCloseHover, pic::kEmapCloseHover, layout::TextU16(txt::kClose).c_str(), nullptr);
  AddObject(&panel);
  return 1;
}

// Logo, canvas, then objects, so the panel stays on top of the map. The logo is a borrowed pointer
// and must outlive the painting.
int32_t CGuiMgr_Emap::Paint(QPainter* painter) {
  if (!painter) return 0;
  if (logo && logo->IsLoaded()) painter->drawImage(QPoint(64, 14), logo->Image());
  if (paintCanvas) paintCanvas(painter);
  return CkaGuiMgrBase::Paint(painter);
}

int32_t CGuiMgr_Emap::OnTimer(UINT_PTR id) {
  if (id < kTimerGuiObjBase) return 0;
  // Id 0xFF000083 gives 131, the panel's first button.
  const int32_t n = static_cast<int32_t>(id & 0xFFFFFF);
  // A result of 1 from AnimateChild ends the timer. KillTimer needs the full id, not the shortened
  // n.
  if ((n == 131 || n == 103) && panel.AnimateChild(n) == 1 && hwnd_) KillTimer(hwnd_, id);
  return 1;
}

// The hook returns nothing, so the canvas cannot keep a point from the objects. It also hears the
// far-off point (-30000, -30000) that CkaGuiWindow sends when the pointer leaves.
int32_t CGuiMgr_Emap::OnMouseMove(POINT pt) {
  if (canvasMouse) canvasMouse(WM_MOUSEMOVE, pt);
  return CkaGuiMgrBase::OnMouseMove(pt);
}

int32_t CGuiMgr_Emap::OnLButtonUp(POINT pt) {
  if (canvasMouse) canvasMouse(WM_LBUTTONUP, pt);
  return CkaGuiMgrBase::OnLButtonUp(pt);
}

int32_t CGuiMgr_Emap::OnLButtonDown(POINT pt) {
  if (canvasMouse) canvasMouse(WM_LBUTTONDOWN, pt);
  return CkaGuiMgrBase::OnLButtonDown(pt);
}

int32_t CGuiMgr_Emap::OnGuiEvent(int32_t objectId, int32_t code, int32_t p1, int32_t) {
  if (!hwnd_) return 0;
  const WPARAM w = (static_cast<WPARAM>(objectId) & 0xFFFF) | ((static_cast<WPARAM>(code) & 0xFFFF) << 16);
  return PostMessageW(hwnd_, WM_GUIOBJ_EVENT, w, static_cast<LPARAM>(p1)) ? 1 : 0;
}

// ---------------------------------------------------------------- main window

int32_t CGuiMgr_Main::CreateObjects(const RECT& area) {
  // The 0 means that the objects existed already and were only laid out again, not that creation
  // failed.
  if (created_) {
    OnResize(area);
    return 0;
  }
  area_ = area;
  CreateMainObjects(area);
  created_ = 1;
  return 1;
}

// The full-screen panel is added last and so is painted over the others.
void CGuiMgr_Main::CreateMainObjects(const RECT&) {
  AddObject(&logo);
  AddObject(&layoutPanel);
  AddObject(&toolPanel);
  AddObject(&fullScreenPanel);
}

int32_t CGuiMgr_Main::OnTimer(UINT_PTR id) {
  if (id < kTimerGuiObjBase) return 0;
  // Id 0xFF000259 gives 601, the logo's timer.
  const int32_t n = static_cast<int32_t>(id & 0xFFFFFF);
  if (n == static_cast<int32_t>(kTimerLogo)) {
    logo.OnTimer();
    return 1;
  }
  if (n == static_cast<int32_t>(kTimerPanelWatch)) {
    layoutPanel.OnTimer();
    return 1;
  }
  for (CkaGuiPanel* panel : {&fullScreenPanel, &toolPanel}) {
    const int32_t i = panel->FindChild(n);
    // An id that is missing here, or belongs to a child of another kind, is looked for in the next
    // panel.
    if (i < 0 || panel->Child(static_cast<size_t>(i))->Kind() != kGuiKindFlashButton) continue;
    if (panel->AnimateChild(n) == 1 && hwnd_) KillTimer(hwnd_, id);
    return 1;
  }
  // An object timer that matches nothing still counts as handled, and keeps running.
  return 1;
}

void CGuiMgr_Main::ResetToolButton(int32_t id) {
  if (id >= 301 && id <= 305) toolPanel.ClearSelection(false, -1);
}

// Layout 1 is button 100. Clears the old selection first, which CheckLayoutButton, taking the
// button id itself, does not.
void CGuiMgr_Main::SelectLayout(int32_t k) {
  layoutPanel.ClearSelection(false, -1);
  layoutPanel.SetChildChecked(k + 99, true, 2);
}

void CGuiMgr_Main::CheckLayoutButton(int32_t id) { layoutPanel.SetChildChecked(id, true, 2); }

// ---------------------------------------------------------------- the test probe's view

CGuiObjProbeParts::CGuiObjProbeParts(const CkaGuiMgrBase* mgr, QObject* window) : QObject(window), mgr_(mgr) {
  setObjectName(QString::fromLatin1(gui::kE2ePartsName));
}

// Built afresh on each call, so the maps show the state at that moment.
QVariantList CGuiObjProbeParts::parts() const {
  QVariantList out;
  auto add = [&out](CkaGuiObjBase* o, bool containerShown) {
    if (!o) return;
    const RECT r = o->GetRect();
    const char16_t* caption = o->GetText(0);
    QVariantMap m;
    m.insert(QStringLiteral("name"), QStringLiteral("obj%1").arg(o->Id()));
    m.insert(QStringLiteral("accessibleName"), caption ? QString::fromStdU16String(caption) : QString());
    // RECT's right and bottom lie just outside, while QRect's corner points are inside, hence the
    // -1: 358 to 386 becomes 358 to 385, still 28 wide.
    m.insert(QStringLiteral("rect"), QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    // The frame keeps a margin of 4 pixels round what the object draws, for its hover line.
    if (o->Kind() != kGuiKindMenuItem && !(o->Flags() & kGuiFlagNoMargin))
      m.insert(QStringLiteral("drawn"), QRect(QPoint(r.left + 4, r.top + 4), QPoint(r.right - 5, r.bottom - 5)));
    m.insert(QStringLiteral("visible"), containerShown && !o->Hidden());
    m.insert(QStringLiteral("enabled"), (o->Flags() & kGuiFlagInput) != 0);
    out.push_back(m);
  };
  // A null manager gives an empty list, which leaves just the parts from `more`.
  for (__ikaGuiObj* object : mgr_ ? mgr_->Objects() : std::vector<__ikaGuiObj*>{}) {
    auto* o = dynamic_cast<CkaGuiObjBase*>(object);
    if (!o) continue;
    add(o, true);
    // Entries are reported even while their container is hidden, but then as not visible, whatever
    // their own state.
    const bool shown = !o->Hidden();
    if (auto* panel = dynamic_cast<CkaGuiPanel*>(o))
      for (int32_t i = 0; i < panel->GetItemCount(); ++i) add(panel->Child(static_cast<size_t>(i)), shown);
    if (auto* menu = dynamic_cast<CkaGuiSideMenu*>(o))
      for (size_t i = 0; i < menu->ItemCount(); ++i) add(menu->ItemAt(i), shown);
  }
  if (more) out.append(more());
  return out;
}

// Uses the same keys as parts(), with an empty accessible name and without "drawn".
QVariantMap CGuiObjProbeParts::Part(const QString& name, const QRect& rect, bool visible, bool enabled) {
  QVariantMap m;
  m.insert(QStringLiteral("name"), name);
  m.insert(QStringLiteral("accessibleName"), QString());
  m.insert(QStringLiteral("rect"), rect);
  m.insert(QStringLiteral("visible"), visible);
  m.insert(QStringLiteral("enabled"), enabled);
  return m;
}

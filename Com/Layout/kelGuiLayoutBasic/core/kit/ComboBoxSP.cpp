/*
 * A combo box made of a painted face and a list of its own, followed by helpers that fill standard
 * Qt combo boxes. The list sits below the face in the simple kind and in a popup window in the
 * other two. It reports choices, hiding and focus through OnListNotify, which updates the text and
 * passes CBN_ codes on through Notify. Highlighting a row is not yet choosing it: Commit makes the
 * highlighted row the selection. Keys may arrive at the face or at the list, and each hands over
 * those that belong to the other.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"

namespace {
constexpr int kButtonWidth = 17;
constexpr int kSlideMs = 200;
}  // namespace

// ---------------------------------------------------------------- the floating drop window

// The drop list's own window above all others. As a popup it takes the pointer and the keys
// while open and closes on a click elsewhere, which the combo box hears as the list being hidden.
class CComboBoxSP::DropWindow final : public QFrame {
 public:
  explicit DropWindow(CComboBoxSP* owner) : QFrame(owner, Qt::Popup), owner_(owner) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, gui::ToQColorArgb(gui::theme::kPanel));
    setPalette(pal);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect r = rect();
    DrawCutFrame(p, gui::ToQColorArgb(gui::theme::kFrameHot), 0, r.left(), r.top(), r.right(), r.bottom());
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A click on the combo box itself only closes the list (it must not open it again).
    const QPoint on_owner = owner_->mapFromGlobal(event->globalPosition().toPoint());
    // Qt normally replays the press that closed a popup to the widget beneath it. The attribute is
    // set afresh at each press, so a click on any other widget still reaches it.
    setAttribute(Qt::WA_NoMouseReplay, owner_->rect().contains(on_owner));
    QFrame::mousePressEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    // Reached however the popup gets hidden, by a click outside as well as by the code's own
    // hide().
    owner_->OnListNotify(CComboListBox::kHidden);
  }

 private:
  CComboBoxSP* owner_;
};

// ---------------------------------------------------------------- CComboListBox

CComboListBox::CComboListBox(CComboBoxSP* owner, QWidget* parent) : CCustomDrawListBox(parent), owner_(owner) {
  setObjectName(DlgItemName(kListId));
  SetComboList(true);
  // Scrolling by item makes the scroll bar's value a row number, which GetTopIndex and SetTopIndex
  // rely on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setFocusPolicy(Qt::StrongFocus);
}

// Sets selection and highlight together and reports nothing to the owner. An index outside the
// list becomes -1: with three entries, 3 selects none.
int CComboListBox::SetCurSel(int index) {
  if (index < -1) index = -1;
  if (index >= count()) index = -1;
  last_selection_ = index;
  setCurrentRow(index);
  if (index < 0) clearSelection();
  return index;
}

void CComboListBox::Commit() {
  // The selection is stored before the owner is told, because the owner reads it back while
  // handling the message.
  last_selection_ = currentRow();
  owner_->OnListNotify(kChosen);
}

// The base class moves the highlight first; if it now differs from the selection, the new row is
// committed. Enter commits even when nothing moved.
void CComboListBox::HandleKey(QKeyEvent* event) {
  CCustomDrawListBox::keyPressEvent(event);
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter || currentRow() != last_selection_) Commit();
  event->accept();
}

// Keys that open, close or confirm go to the combo box, which knows the state of the popup; the
// rest move within the list.
void CComboListBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_F4:
      owner_->HandleKey(event);
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (event->modifiers() & Qt::AltModifier) {
        owner_->HandleKey(event);
        return;
      }
      break;
    default:
      break;
  }
  HandleKey(event);
}

void CComboListBox::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();  // viewport coordinates
  const int index = ItemFromPoint(at);
  // Entries that cannot be chosen are not highlighted by the pointer.
  if (index >= 0 && GetItemText(index).contains(QLatin1String("3DNR"))) return;
  // The highlight follows the pointer without committing. A row whose top-left corner is out of
  // view is skipped, since making it current would scroll the list under the pointer.
  if (index >= 0 && index != currentRow() && viewport()->rect().contains(visualItemRect(item(index)).topLeft()))
    setCurrentRow(index);
  CCustomDrawListBox::mouseMoveEvent(event);
}

// A press just highlights; the choice is made at the release, so the user can still drag to
// another row.
void CComboListBox::mousePressEvent(QMouseEvent* event) {
  const int index = ItemFromPoint(event->position().toPoint());
  if (index >= 0) setCurrentRow(index);
  event->accept();
}

void CComboListBox::mouseReleaseEvent(QMouseEvent* event) {
  const int index = ItemFromPoint(event->position().toPoint());
  // A release beside the entries chooses nothing and leaves the list open.
  if (index < 0 || currentRow() < 0) {
    event->accept();
    return;
  }
  // Picking the entry already selected sends no change, but the popup still closes below.
  if (currentRow() != last_selection_) Commit();
  event->accept();
  // The pick ends the list: hidden, the combo box hears it close.
  if (QWidget* w = window(); w != owner_->window() && w->isVisible()) w->hide();
}

void CComboListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  CCustomDrawListBox::mouseDoubleClickEvent(event);
  owner_->OnListNotify(kDoubleClicked);
}

void CComboListBox::focusInEvent(QFocusEvent* event) {
  CCustomDrawListBox::focusInEvent(event);
  // In the simple kind the list passes the focus to the combo box, so keys are handled there.
  if (owner_->GetKind() != CComboBoxSP::kSimple) return;
  if (event->reason() != Qt::PopupFocusReason) owner_->OnListNotify(kFocused);
  owner_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- CComboBoxSP

CComboBoxSP::CComboBoxSP(QWidget* parent, uint32_t style) : QWidget(parent) {
  const uint32_t low = style & 0xF;
  // Any other low style bits, including none, give the drop-down kind.
  kind_ = low == CBS_SIMPLE ? kSimple : low == CBS_DROPDOWNLIST ? kDropList : kDropDown;
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  if (kind_ == kSimple) {
    list_ = new CComboListBox(this, this);
    list_->show();
  } else {
    drop_ = new DropWindow(this);
    list_ = new CComboListBox(this, drop_);
    auto* layout = new QVBoxLayout(drop_);
    // The margin leaves free the one-pixel frame that the popup paints round its edge.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(list_);
  }
  list_->viewport()->setMouseTracking(true);
  slide_.setDuration(kSlideMs);
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (!drop_) return;
    // The popup has its full size from the start and just its mask grows. With a height of 100 and
    // 30 shown, rows 0 to 29 are visible downwards, and rows 70 to 99 upwards.
    const int shown = v.toInt(), h = drop_->height();
    // Downwards the list unrolls from its top edge; upwards from its bottom edge.
    drop_->setMask(QRegion(0, upward_ ? h - shown : 0, drop_->width(), std::max(shown, 1)));
  });
  connect(&slide_, &QVariantAnimation::finished, this, [this] {
    if (drop_) drop_->clearMask();
  });
  ApplyFont();
}

CComboBoxSP::~CComboBoxSP() {
  blockSignals(true);  // the parent hears nothing from a combo box that is going
  slide_.stop();
  if (drop_) {
    // Hiding the popup calls back into this object, so it is done here while the members still
    // exist and not later in the base class's destructor.
    notify_close_ = false;
    drop_->hide();
  }
}

bool CComboBoxSP::CreateInPlace(QWidget* parent, int item_id, uint32_t style) {
  QWidget* item = FindDlgItem(parent, item_id);
  if (!item) return false;
  // A style with no kind in its low bits keeps the kind given to the constructor.
  if ((style & 0xF) != 0) {
    const uint32_t low = style & 0xF;
    const Kind kind = low == CBS_SIMPLE ? kSimple : low == CBS_DROPDOWNLIST ? kDropList : kDropDown;
    if (kind != kind_ && (kind == kSimple || kind_ == kSimple)) return false;  // the list's home differs
    kind_ = kind;
  }
  QWidget* home = item->parentWidget();
  // Read before the item is replaced; its height is needed below as the request for the list's
  // height.
  const QRect r = item->geometry();
  setParent(home);
  setObjectName(DlgItemName(item_id));
  if (QLayout* layout = home ? home->layout() : nullptr; layout && layout->indexOf(item) >= 0) {
    // replaceWidget hands the old layout item to the caller, who must delete it. That does not
    // delete the widget, which follows separately.
    delete layout->replaceWidget(item, this);
  } else {
    setGeometry(r);
  }
  delete item;
  ApplySizeRule(r.width(), r.height());
  show();
  return true;
}

QString CComboBoxSP::GetLBText(int index) const { return list_ ? list_->GetItemText(index) : QString(); }

int CComboBoxSP::AddString(const QString& text) {
  list_->addItem(text);
  return list_->count() - 1;
}

int CComboBoxSP::InsertString(int index, const QString& text) {
  // An index out of range appends at the end.
  if (index < 0 || index > list_->count()) index = list_->count();
  // Inserting above the committed selection moves it down with its entry.
  const int selected = list_->GetCurSel();
  list_->insertItem(index, text);
  // With the selection at 1, inserting at 1 moves it to 2, and inserting at 2 leaves it. The list
  // is set directly, so no notification goes out.
  if (selected >= index) list_->SetCurSel(selected + 1);
  return index;
}

int CComboBoxSP::FindString(int start, const QString& text) const {
  const int n = list_->count();
  for (int k = 1; k <= n; ++k) {
    // The search begins after start, wraps round and tries start itself last: with four entries
    // and start 2 the order is 3, 0, 1, 2. A start of -1 begins at 0. An empty list never enters
    // the loop, so there is no division by zero.
    const int i = ((start < 0 ? -1 : start) + k) % n;
    if (list_->GetItemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

void CComboBoxSP::ResetContent() {
  text_.clear();
  list_->clear();
  list_->SetCurSel(-1);
  update();
}

int CComboBoxSP::GetCount() const { return list_->count(); }
int CComboBoxSP::GetCurSel() const { return list_->GetCurSel(); }
bool CComboBoxSP::GetDroppedState() const { return drop_ ? drop_->isVisible() : false; }
int CComboBoxSP::GetTopIndex() const { return list_->verticalScrollBar()->value(); }

int CComboBoxSP::SetCount(int count) {
  if (count < 0) return -1;
  while (list_->count() > count) delete list_->takeItem(list_->count() - 1);
  while (list_->count() < count) list_->addItem(QString());
  if (list_->GetCurSel() >= count) list_->SetCurSel(-1);
  return 0;
}

int CComboBoxSP::SetCurSel(int index) {
  const int r = list_->SetCurSel(index);
  // Sends CBN_EDITCHANGE but not CBN_SELCHANGE, so setting the index from code is not reported as
  // a user's choice.
  UpdateText();
  return r;
}

// Shows the entries and state of a hidden QComboBox, which remains the place where other code
// reads and writes them. Changes travel both ways, and the index comparisons on both sides stop
// them from bouncing back.
void CComboBoxSP::Mirror(QComboBox* store) {
  store->hide();
  // Any change to the entries rebuilds the whole copy. The rebuild sends no CBN_SELCHANGE, so it
  // never writes an index back to the store.
  auto entries = [this, store] {
    ResetContent();
    for (int i = 0; i < store->count(); ++i) AddString(store->itemText(i));
    SetCurSel(store->currentIndex());
  };
  QAbstractItemModel* model = store->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, entries);
  connect(model, &QAbstractItemModel::rowsRemoved, this, entries);
  connect(model, &QAbstractItemModel::dataChanged, this, entries);
  connect(model, &QAbstractItemModel::modelReset, this, entries);
  connect(store, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (GetCurSel() != index) SetCurSel(index);
  });
  connect(this, &CComboBoxSP::Notified, store, [this, store](unsigned code) {
    if (code == CBN_SELCHANGE && store->currentIndex() != GetCurSel()) store->setCurrentIndex(GetCurSel());
  });
  // Only the store's own state: a disabled parent disables both anyway. Qt tells no change to a
  // store enabled under a disabled parent, so the parent's changes are watched too.
  auto enabled = [this, kept = QPointer<QComboBox>(store)] {
    // The watcher on the parent can outlive the store, hence the guarded pointer.
    if (kept) setEnabled(!kept->testAttribute(Qt::WA_ForceDisabled));
  };
  class EnabledWatch : public QObject {
   public:
    EnabledWatch(QObject* parent, std::function<void()> f) : QObject(parent), f_(std::move(f)) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::EnabledChange) f_();
      return false;
    }

   private:
    std::function<void()> f_;
  };
  auto* watch = new EnabledWatch(this, enabled);
  store->installEventFilter(watch);
  if (QWidget* parent = store->parentWidget()) parent->installEventFilter(watch);
  // The connections tell of later changes only, so the present entries and enabled state are
  // copied once by hand.
  entries();
  enabled();
}

int CComboBoxSP::SetTopIndex(int index) {
  // Index 0 is accepted for an empty list too.
  if (index < 0 || index >= std::max(1, list_->count())) return -1;
  // The keyboard code uses this row as its starting point in the kinds other than the drop list.
  kept_index_ = index;
  list_->verticalScrollBar()->setValue(index);
  return 0;
}

int CComboBoxSP::ShowDropDownCommand(bool show) {
  if (kind_ == kSimple) return 1;
  const bool was = GetDroppedState();
  ShowDropDown(show);
  if (was && !show) Notify(CBN_SELENDCANCEL);
  return 1;
}

QRect CComboBoxSP::GetButtonRect() const {
  QRect r = rect();
  // QRect::right() is the last column inside: for a width of 100 it is 99, so the button starts at
  // 83 and covers 17 columns.
  r.setLeft(r.right() + 1 - kButtonWidth);
  return r;
}

// Puts the list below the face if it fits. On a work area of rows 0 to 1039, a face from 900 to
// 923 with a list 200 high would end at 1123; as the face is in the lower half, the list goes
// above, from 699 to 898. A face in the upper half keeps its list below, cut at the screen's edge.
QRect CComboBoxSP::PlaceList(int height) const {
  const int h = height > 0 ? height : list_height_;  // the list's height holds its border
  const QRect control(mapToGlobal(QPoint(0, 0)), size());
  QScreen* s = QGuiApplication::screenAt(control.center());
  // No screen is found when the face's centre lies outside all of them; the widget's own screen is
  // used then.
  if (!s) s = screen();
  const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
  QRect list(control.left(), control.bottom() + 1, control.width(), h);
  if (list.bottom() > work.bottom()) {
    if (control.top() < work.top() + work.height() / 2) {
      list.setBottom(work.bottom());  // cut at the end of the screen
    } else {
      list.moveBottom(control.top() - 2);  // above, one pixel apart
      if (list.top() < work.top()) list.setTop(work.top());
    }
  }
  return list;
}

void CComboBoxSP::ShowDropDown(bool show) {
  if (!drop_) return;
  if (show) {
    // The place is worked out before CBN_DROPDOWN goes out, so a handler that changes the list's
    // height does not affect this opening.
    const QRect target = PlaceList(0);
    upward_ = target.bottom() < mapToGlobal(QPoint(0, 0)).y();
    Notify(CBN_DROPDOWN);
    Slide(target);
  } else {
    slide_.stop();
    // Keeps the hidden handler from sending CBN_SELENDOK or CBN_SELENDCANCEL, as callers report
    // the outcome themselves where there is one. CBN_CLOSEUP is still sent.
    notify_close_ = false;
    drop_->hide();
    notify_close_ = true;
  }
  // Comes after the hide, because the hidden handler sets both flags from the pointer's position
  // and they are overridden here.
  dropped_ = over_button_ = show;
  update();
}

void CComboBoxSP::Slide(const QRect& target) {
  drop_->setGeometry(target);
  // Masked down to one row before it is shown, so the full list does not flash up ahead of the
  // slide.
  drop_->setMask(QRegion(0, upward_ ? target.height() - 1 : 0, target.width(), 1));
  drop_->show();
  // The popup reason lets focusOutEvent recognise its own list taking the focus; with another
  // reason it could close the list again.
  list_->setFocus(Qt::PopupFocusReason);
  if (list_->GetCurSel() >= 0) list_->scrollToItem(list_->item(list_->GetCurSel()));
  slide_.stop();
  slide_.setStartValue(1);
  slide_.setEndValue(target.height());
  slide_.start();
}

void CComboBoxSP::SetDropHeight(int entries, bool repaint) {
  if (kind_ == kSimple) return;
  if (entries == -1) entries = GetCount();
  // The 2 is the border above and below: 8 entries of 20 pixels give 162.
  list_height_ = std::max(0, entries) * list_->ItemHeight() + 2;
  drop_->setGeometry(PlaceList(list_height_));
  if (repaint) update();
}

int CComboBoxSP::TextHeight() const { return QFontMetrics(font()).height(); }

void CComboBoxSP::ApplyFont() {
  list_->setFont(font());
  // Entries a little taller than the text, so Chinese reads as easily as Latin.
  list_->SetItemHeight(TextHeight() + 4);
  // Passes the remembered total height and not the face's, so the list is fitted again to rows of
  // the new height.
  ApplySizeRule(width(), drop_height_);
}

void CComboBoxSP::ApplySizeRule(int width, int height) {
  // setFixedHeight leads to a resize event, which calls this function again; the flag ends that
  // circle.
  if (sizing_) return;
  sizing_ = true;
  const int border = kind_ == kSimple ? 2 : 1;
  const int t = TextHeight();
  const int item = list_->count() > 0 ? list_->ItemHeight() : t + 4;
  const int face = t + 8;
  // A height other than the face's own is a request for the list's height (the dialog item's).
  if (height != face || kind_ == kSimple) {
    const double rest = height - (2 * border + face);
    // Rounds to whole rows. With text 16 high the face is 24 and a row 20; a drop-down height of
    // 200 leaves 174, which makes 9 rows, a list of 182 and a total of 206. Feeding 206 back in
    // gives 9 rows again, so repeated calls do not drift. Too small a height gives 0 rows.
    const int n = std::max(0, static_cast<int>(rest / item + 0.5));
    list_height_ = 2 * border + n * item;
    drop_height_ = list_height_ + face;
  }
  if (kind_ == kSimple) {
    // The simple kind holds face and list in one widget; the others below are fixed to the face
    // alone.
    setFixedHeight(list_height_ + face);
    list_->setGeometry(0, face, width, list_height_);
  } else {
    if (GetDroppedState()) {
      ShowDropDown(false);
      Notify(CBN_SELENDCANCEL);
    }
    setFixedHeight(face);
  }
  sizing_ = false;
}

void CComboBoxSP::UpdateText() {
  const int sel = GetCurSel();
  if (sel < 0) {
    // With no selection the drop list empties its text, while the other kinds keep what they show.
    if (kind_ == kDropList) text_.clear();
  } else {
    text_ = GetLBText(sel);
  }
  update();
  Notify(CBN_EDITCHANGE);
}

void CComboBoxSP::OnListNotify(unsigned code) {
  switch (code) {
    case CComboListBox::kChosen:
      UpdateText();
      // In the popup kinds the matching code comes when the list closes, so sending it here as
      // well would report it twice.
      if (kind_ == kSimple) Notify(CBN_SELENDOK);
      Notify(CBN_SELCHANGE);
      break;
    case CComboListBox::kHidden: {
      slide_.stop();
      if (notify_close_) Notify(GetCurSel() < 0 ? CBN_SELENDCANCEL : CBN_SELENDOK);
      Notify(CBN_CLOSEUP);
      const int sel = GetCurSel();
      // Also makes the selected row the starting point for the arrow keys.
      if (sel >= 0) SetTopIndex(sel);
      // The popup held the mouse while open, so the hover flags may be stale and are taken from
      // the real pointer position.
      const QPoint at = mapFromGlobal(QCursor::pos());
      over_button_ = GetButtonRect().contains(at);
      hot_ = rect().contains(at);
      dropped_ = false;
      update();
      break;
    }
    case CComboListBox::kFocused:
      if (kind_ == kSimple) Notify(CBN_SETFOCUS);
      break;
    case CComboListBox::kDoubleClicked:
      Notify(CBN_DBLCLK);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- painting

void CComboBoxSP::DrawBackground(QPainter& p, const QRect& r) { p.fillRect(r, gui::ToQColorArgb(gui::theme::kField)); }

void CComboBoxSP::DrawFrame(QPainter& p, const QRect& r) {
  using namespace gui::theme;
  const gui::ARGB c = !isEnabled() ? kFrameDisabled : hot_ ? kFrameHot : kFrame;
  DrawCutFrame(p, gui::ToQColorArgb(c), 0, r.left(), r.top(), r.right(), r.bottom());
}

CCustomDrawHelper CComboBoxSP::Helper(bool pressed) const {
  CCustomDrawHelper h;
  h.enabled = isEnabled();
  h.focused = hasFocus();
  h.pressed = pressed;
  h.dropped = dropped_;
  h.window = this;
  return h;
}

void CComboBoxSP::DrawButton(QPainter& p, const QRect& r) {
  Helper(over_button_).PaintPart(p, ToRECT(r), CCustomDrawHelper::kPartButton);
}

void CComboBoxSP::DrawDropList(QPainter& p, const QRect& text_rect, const QString& text) {
  using namespace gui::theme;
  Helper(hot_).PaintPart(p, ToRECT(rect()), CCustomDrawHelper::kPartFace);
  // The arrow: body, upper edge and outer side, by state.
  struct Arrow {
    gui::ARGB body, edge, side;
  };
  static const Arrow disabled{kTextDisabled, 0xFF474D55, 0xFF353A41}, dropped{kAccent, 0xFF3F79BF, 0xFF2A4E78},
      hot{kText, 0xFF8A939E, 0xFF4E5660}, normal{kTextDim, 0xFF6A727D, 0xFF434A53};
  // The first state that applies wins: a disabled box never looks open or hot, and an open one
  // hides the hover colour.
  const Arrow& a = !isEnabled() ? disabled : dropped_ ? dropped : hot_ ? hot : normal;
  DrawPixelArrow(p, ToRECT(GetButtonRect()), gui::ToQColorArgb(a.body), gui::ToQColorArgb(a.edge),
                 gui::ToQColorArgb(a.side));
  p.save();
  p.setPen(gui::ToQColorArgb(isEnabled() ? kText : kTextDisabled));
  p.setFont(font());
  const QString shown = QFontMetrics(font()).elidedText(text, Qt::ElideRight, text_rect.width());
  p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  p.restore();
}

void CComboBoxSP::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (kind_ == kDropList) {
    const QRect b = GetButtonRect();
    // Both corner points belong to the rectangle. For a width of 100 the button starts at 83 and
    // the text runs from 4 to 78, leaving 4 columns free before it.
    DrawDropList(p, QRect(QPoint(4, 4), QPoint(b.left() - 4 - 1, height() - 4 - 1)), text_);
    return;
  }
  const QRect face(0, 0, width(), kind_ == kSimple ? TextHeight() + 8 : height());
  DrawBackground(p, face);
  DrawFrame(p, face);
  const QRect b = GetButtonRect().intersected(face);
  CSimpleMemDC mem(p, b, CSimpleMemDC::kCopyTransparent);
  mem.Painter().fillRect(b, QColor(255, 0, 255));
  DrawButton(mem.Painter(), b);
  p.setPen(gui::ToQColorArgb(isEnabled() ? gui::theme::kText : gui::theme::kTextDisabled));
  p.drawText(face.adjusted(4, 0, -kButtonWidth - 2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

// ---------------------------------------------------------------- input

void CComboBoxSP::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (kind_ == kDropList && !hasFocus()) setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  // A drop list opens from anywhere on its face, a drop-down from its button alone, and the simple
  // kind has nothing to open.
  const bool in_hot_area = kind_ == kDropList ? rect().contains(at) : kind_ == kDropDown && GetButtonRect().contains(at);
  if (!in_hot_area) return;
  if (!GetDroppedState()) {
    ShowDropDown(true);
    dropped_ = hot_ = over_button_ = true;
    update();
  } else {
    ShowDropDown(false);
    Notify(CBN_SELENDCANCEL);
  }
}

void CComboBoxSP::mouseReleaseEvent(QMouseEvent* event) {
  dropped_ = GetDroppedState();
  hot_ = rect().contains(event->position().toPoint());
  update();
}

void CComboBoxSP::mouseMoveEvent(QMouseEvent* event) {
  // While the list is open the flags keep the pressed look; the hidden handler sets them anew.
  if (dropped_) return;
  const QPoint at = event->position().toPoint();
  if (!hot_) {
    hot_ = true;
    update();
  }
  const bool over = GetButtonRect().contains(at);
  if (over != over_button_) {
    over_button_ = over;
    update();
  }
}

void CComboBoxSP::leaveEvent(QEvent*) {
  if (!hot_ && !over_button_) return;
  over_button_ = GetButtonRect().contains(mapFromGlobal(QCursor::pos()));
  hot_ = over_button_;
  update();
}

void CComboBoxSP::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  if (dy == 0) return;
  const bool down = dy < 0;  // turned towards the user
  if (GetDroppedState()) {
    const int top = GetTopIndex();
    // Three rows a step, held inside the list: from row 1 upwards it stops at 0. With no entries,
    // turning down gives -1, which SetTopIndex refuses.
    SetTopIndex(down ? std::min(top + 3, GetCount() - 1) : std::max(top - 3, 0));
  } else {
    const int sel = GetCurSel();
    // With nothing selected, turning down picks the first entry.
    if (down && sel + 1 < GetCount()) SetCurSel(sel + 1);
    if (!down && sel > 0) SetCurSel(sel - 1);
  }
  event->accept();
}

void CComboBoxSP::HandleKey(QKeyEvent* event) {
  const bool alt = event->modifiers() & Qt::AltModifier;
  int key = event->key();
  // Alt with Up or Down does the same as F4: open if closed, close if open.
  if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) key = Qt::Key_F4;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The choice is committed before the list is hidden, so the closing code already sees the
      // new selection.
      list_->HandleKey(event);
      ShowDropDown(false);
      break;
    case Qt::Key_Escape:
      // Puts the highlight and the text back to the selection, undoing what the pointer
      // highlighted.
      SetCurSel(GetCurSel());
      ShowDropDown(false);
      Notify(CBN_SELENDCANCEL);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Paging starts from the kept row, which may differ from the selection after scrolling, and
      // the row reached becomes the new kept one.
      if (kind_ != kDropList) list_->SetCurSel(kept_index_);
      list_->HandleKey(event);
      if (kind_ != kDropList) kept_index_ = list_->GetCurSel();
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (kind_ == kDropList) {
        list_->HandleKey(event);
      } else if (GetCurSel() != kept_index_) {
        SetCurSel(kept_index_);
        Notify(CBN_SELCHANGE);
      } else {
        list_->HandleKey(event);
        kept_index_ = list_->GetCurSel();
      }
      break;
    case Qt::Key_F4:
      if (kind_ == kSimple) break;
      if (GetDroppedState()) {
        ShowDropDown(false);
        Notify(CBN_SELENDCANCEL);
      } else {
        ShowDropDown(true);
      }
      break;
    default:
      // Keys not used here go on to the parent.
      event->ignore();
      return;
  }
  event->accept();
}

void CComboBoxSP::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // With the list closed, Enter and Esc belong to the dialog (its default and cancel buttons).
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) && !GetDroppedState()) {
    event->ignore();
    return;
  }
  HandleKey(event);
}

void CComboBoxSP::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (event->reason() == Qt::PopupFocusReason) return;  // back from its own list
  if (kind_ == kDropList) {
    Notify(CBN_SETFOCUS);
    update();
  }
}

void CComboBoxSP::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (event->reason() == Qt::PopupFocusReason) return;  // to its own list
  if (kind_ == kDropList) {
    // Closed before the two notifications, so their receiver finds the list already gone.
    // CBN_SELENDCANCEL is sent even if the list was not open.
    if (GetDroppedState()) ShowDropDown(false);
    Notify(CBN_SELENDCANCEL);
    Notify(CBN_KILLFOCUS);
  }
  hot_ = false;
  update();
}

void CComboBoxSP::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ApplyFont();
  } else if (event->type() == QEvent::EnabledChange) {
    if (kind_ != kSimple && GetDroppedState()) {
      ShowDropDown(false);
      Notify(CBN_SELENDCANCEL);
    }
    if (kind_ != kDropList) list_->setEnabled(isEnabled());
    update();
  }
}

void CComboBoxSP::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A height different from the face's is taken as a request for the list's height, and the widget
  // then returns to its fixed height.
  ApplySizeRule(event->size().width(), event->size().height());
}

// ---------------------------------------------------------------- standard combo boxes

std::vector<ComboEntry> ParseComboEntries(const QString& text) {
  // "Low,1;High,2;" splits into three parts, the last one empty, and gives two entries. Without
  // the final ';' the entry for High would be left out.
  std::vector<ComboEntry> out;
  const QStringList parts = text.split(QLatin1Char(';'));
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {  // what follows the last ';' is not an entry
    const QString& part = parts[i];
    const qsizetype comma = part.indexOf(QLatin1Char(','));
    // A part without a comma is skipped. The first comma separates label and value, so a label
    // cannot contain one; a value that is not a number becomes 0.
    if (comma < 0) continue;
    out.push_back({part.left(comma), part.mid(comma + 1).trimmed().toInt()});
  }
  return out;
}

bool CComboboxWithMultiStrItem::SubclassDlgItem(QWidget* owner, int item_id, UINT string_id, int index) {
  owner_ = owner;
  // A missing item, or one that is not a QComboBox, arrives as null and makes Attach return false.
  return Attach(qobject_cast<QComboBox*>(FindDlgItem(owner, item_id)), string_id, index);
}

bool CComboboxWithMultiStrItem::Attach(QComboBox* combo, UINT string_id, int index) {
  if (!combo) return false;
  combo_ = combo;
  combo->setEditable(false);  // a drop-down list
  combo->setInsertPolicy(QComboBox::InsertAtBottom);
  FillFromStrings(string_id, index, -1);
  return true;
}

int CComboboxWithMultiStrItem::FillFromStrings(UINT string_id, int index, int excluded) {
  if (!combo_) return 1;
  // Cleared before the string is looked at, so an id of 0 or an empty string leaves the box empty.
  combo_->clear();
  if (string_id == 0) return 1;
  const QString text = LoadResString(string_id);
  if (text.isEmpty()) return 1;
  for (const ComboEntry& e : ParseComboEntries(text))
    if (e.value != excluded) combo_->addItem(e.label, e.value);
  // The index counts the entries that were really added: if one of three is excluded, index 2
  // selects nothing.
  combo_->setCurrentIndex(index < combo_->count() ? index : -1);
  return 1;
}

int64_t ComboBoxGetSelData(const QComboBox* combo) {
  // -1 stands for no selection, so a caller cannot tell it from an entry whose own value is -1.
  if (!combo || combo->currentIndex() < 0) return -1;
  return combo->currentData().toLongLong();
}

void ComboBoxSelectByData(QComboBox* combo, int64_t value) {
  if (!combo) return;
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemData(i).toLongLong() == value) {
      combo->setCurrentIndex(i);
      return;
    }
  }
  // An unknown value falls back to the first entry, or to none when the box is empty.
  combo->setCurrentIndex(combo->count() ? 0 : -1);
}

int ComboBoxFillFromList(QComboBox* combo, const std::vector<ComboRecord>& records, int64_t excluded_key) {
  if (!combo) return 0;
  combo->clear();
  for (const ComboRecord& r : records)
    if (r.key != excluded_key) combo->addItem(r.name, QVariant::fromValue<qlonglong>(r.key));
  // Tells whether there were records, not whether any were added: a list holding just the excluded
  // one returns 1 with an empty box.
  return records.empty() ? 0 : 1;
}

// The client's own combo box: a face drawn in the client's look, a drop list that slides open
// below it (or above it when the screen ends), entries that cannot be chosen ("3DNR") in grey and
// skipped by the pointer, and the standard combo-box notifications, in the standard order.
//
//   CComboBoxSP* fps = new CComboBoxSP;
//   fps->CreateInPlace(dialog, 1205, CBS_DROPDOWNLIST);   // takes the place and id of "ctl1205"
//   fps->AddString("30 fps");  fps->AddString("60 fps (3DNR off)");
//   fps->SetCurSel(0);
//   connect(fps, &CComboBoxSP::Notified, dialog, [=](unsigned code) {
//     if (code == CBN_SELCHANGE) OnFrameRate(fps->GetCurSel());
//   });
//
// A pick with the mouse notifies CBN_EDITCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP; a click
// outside the open list ends it with CBN_SELENDOK (or CBN_SELENDCANCEL when nothing is selected)
// and CBN_CLOSEUP. Keys: Up and Down change the selection, F4 and Alt+Down open and close, Enter
// takes the highlighted entry, Esc goes back to the selection before. The wheel moves the
// selection of a closed box by one entry and scrolls an open list by three.
#pragma once
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"

// Combo box styles (the kind is in the low four bits).
inline constexpr uint32_t CBS_SIMPLE = 0x0001;
inline constexpr uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr uint32_t CBS_SORT = 0x0100;

// Combo box notifications.
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned CBN_DBLCLK = 2;
inline constexpr unsigned CBN_SETFOCUS = 3;
inline constexpr unsigned CBN_KILLFOCUS = 4;
inline constexpr unsigned CBN_EDITCHANGE = 5;
inline constexpr unsigned CBN_DROPDOWN = 7;
inline constexpr unsigned CBN_CLOSEUP = 8;
inline constexpr unsigned CBN_SELENDOK = 9;
inline constexpr unsigned CBN_SELENDCANCEL = 10;

class CComboBoxSP;

// The drop list: the committed selection (GetCurSel) stays while the pointer highlights others.
class CComboListBox : public CCustomDrawListBox {
 public:
  // What the list tells its combo box.
  static constexpr unsigned kChosen = 90;
  static constexpr unsigned kHidden = 91;
  static constexpr unsigned kFocused = 92;
  static constexpr unsigned kDoubleClicked = 2;
  static constexpr int kListId = 1000;

  explicit CComboListBox(CComboBoxSP* owner, QWidget* parent);
  // LB_SETCURSEL: the committed and the highlighted selection (below -1 counts as -1).
  int SetCurSel(int index);
  // LB_GETCURSEL: the committed selection.
  int GetCurSel() const { return last_selection_; }
  // The highlighted entry.
  int ActualSelection() const { return currentRow(); }
  // The list's own handling of a key, then the rule: Enter, or a highlight that moved, commits it.
  void HandleKey(QKeyEvent* event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void Commit();
  CComboBoxSP* owner_;
  int last_selection_ = -1;
};

class CComboBoxSP : public QWidget {
  Q_OBJECT

 public:
  enum Kind { kSimple = 0, kDropDown = 1, kDropList = 2 };

  explicit CComboBoxSP(QWidget* parent = nullptr, uint32_t style = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED);
  ~CComboBoxSP() override;

  // Takes the place, size and id of the dialog item "ctl<id>" of `parent` (also in a layout) and
  // deletes it. False when there is no such item.
  bool CreateInPlace(QWidget* parent, int item_id, uint32_t style);
  CComboListBox* GetListBox() { return list_; }
  Kind GetKind() const { return kind_; }

  QString GetLBText(int index) const;
  int ListQuery(int value) { return list_ ? list_->ListQuery(value) : -1; }
  int AddString(const QString& text);
  int InsertString(int index, const QString& text);
  // The first entry after `start` (wrapping) that begins with the text, without case; -1 when none.
  int FindString(int start, const QString& text) const;
  void ResetContent();
  QString GetText() const { return text_; }

  int GetCount() const;
  int GetCurSel() const;
  bool GetDroppedState() const;
  int GetTopIndex() const;
  // -1 for a failure.
  int SetCount(int count);
  // Selects the entry (or none with -1) and shows its text.
  int SetCurSel(int index);
  // Keeps the index for keys and the wheel and scrolls the list to it.
  int SetTopIndex(int index);
  // Opens or closes the list; closing notifies CBN_SELENDCANCEL. 1.
  int ShowDropDownCommand(bool show);
  void ShowDropDown(bool show);
  // The list's height for that many entries (-1: all of them).
  void SetDropHeight(int entries, bool repaint);

  // Where the drop button lies (the last 17 pixels).
  QRect GetButtonRect() const;
  // Where the open list goes on its screen for a list of that height (0: its current height).
  QRect PlaceList(int height) const;
  bool OpensUpward() const { return upward_; }
  // The list's notifications (public for the list itself).
  void OnListNotify(unsigned code);
  void HandleKey(QKeyEvent* event);
  // Shows and picks the entries of a standard combo box that stays hidden and keeps what its
  // fillers and readers use (texts, item data, the selection): its entries, its selection and
  // its own enabled state follow here, and a pick here becomes its selection.
  void Mirror(QComboBox* store);

 signals:
  // Combo-box notifications (CBN_*) for the parent, in the order they happen.
  void Notified(unsigned code);

 protected:
  virtual void DrawBackground(QPainter& p, const QRect& r);
  virtual void DrawFrame(QPainter& p, const QRect& r);
  virtual void DrawButton(QPainter& p, const QRect& r);
  virtual void DrawDropList(QPainter& p, const QRect& text_rect, const QString& text);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class DropWindow;
  void Notify(unsigned code) { emit Notified(code); }
  void UpdateText();
  void ApplyFont();
  void ApplySizeRule(int width, int height);
  int TextHeight() const;
  // The painting state of the face and the button (pressed as given).
  CCustomDrawHelper Helper(bool pressed) const;
  void Slide(const QRect& target);

  Kind kind_ = kDropList;
  QPointer<DropWindow> drop_;      // the floating window of the drop kinds
  CComboListBox* list_ = nullptr;  // in drop_, or a child for the simple kind
  QString text_;
  int drop_height_ = 18;
  int list_height_ = 0;
  int kept_index_ = 0;
  bool notify_close_ = true;
  bool hot_ = false;
  bool dropped_ = false;
  bool over_button_ = false;
  bool upward_ = false;
  bool sizing_ = false;
  QVariantAnimation slide_;
};

// A standard combo box (QComboBox) filled from one string-table text: "Low,1;High,3;Off,0;".
class CComboboxWithMultiStrItem {
 public:
  // Makes the box a drop-down list without sorting and fills it.
  bool SubclassDlgItem(QWidget* owner, int item_id, UINT string_id, int index);
  bool Attach(QComboBox* combo, UINT string_id, int index);
  // Empties the box, adds every "label,value;" entry but the one whose value is `excluded`, and
  // selects the entry at `index`. 1.
  int FillFromStrings(UINT string_id, int index, int excluded);
  QComboBox* Combo() const { return combo_; }

 private:
  QPointer<QComboBox> combo_;
  QPointer<QWidget> owner_;
};

// The entries of a string-table text "label,value;label,value;" (text after the last ';' and
// entries without a comma are left out).
struct ComboEntry {
  QString label;
  int value = 0;
};
std::vector<ComboEntry> ParseComboEntries(const QString& text);

// Standard combo boxes that carry numbers as item data.
struct ComboRecord {
  QString name;
  int64_t key = 0;
};
int64_t ComboBoxGetSelData(const QComboBox* combo);
void ComboBoxSelectByData(QComboBox* combo, int64_t value);
// 1 when the list had records, else 0.
int ComboBoxFillFromList(QComboBox* combo, const std::vector<ComboRecord>& records, int64_t excluded_key);

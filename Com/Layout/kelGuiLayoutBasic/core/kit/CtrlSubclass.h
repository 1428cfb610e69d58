// Thin behaviours for a dialog's standard controls, a popup menu helper and cursor helpers.
//
//   CStatic2 caption;   caption.SubclassDlgItem(dialog, 1101);   // text over the dialog's own ground
//   CComBox2 list;      list.SubclassDlgItem(page, 1203);  list.SetWheelTarget(scrollArea);
//   COsdEdit osd;       osd.SubclassDlgItem(page, 1301);         // A-Z, 0-9, '-', '/', ':' only; no paste
//   CEditSkipSpecChar name;  name.SubclassDlgItem(page, 204);     // no "#", "!", ... and no paste
//   CFirstPaintFocus first;  first.Watch(dialog, nameEdit);       // focus the first field on the first paint
//
//   CPopupMenuHelper menu;  menu.Create();  menu.AppendItem(1101, tr("1 x 1"));
//   menu.CheckItem(0);  menu.ShowAt(globalX, globalY, mainWindowHandle);   // WM_COMMAND(id) to the handle
//
//   ClipCursorToWindow(liveArea);  ...  ReleaseCursorClip();
#pragma once
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/win/window.h"

// A static text without a ground of its own: the dialog's painted ground shows through.
class CStatic2 : public CWindowSubclass {
 protected:
  void OnAttached() override;
  bool OnEvent(QEvent*) override { return false; }
};

// A button and an edit that keep their own behaviour (the reflection the dialogs relied on is Qt's own).
class CBtn2 : public CWindowSubclass {
 protected:
  bool OnEvent(QEvent*) override { return false; }
};
class CEdit2 : public CWindowSubclass {
 protected:
  bool OnEvent(QEvent*) override { return false; }
};

// A combo box that never changes its selection by the wheel: the wheel goes to the target.
class CComBox2 : public CWindowSubclass {
 public:
  void SetWheelTarget(QWidget* target) { target_ = target; }

 protected:
  bool OnEvent(QEvent* event) override;

 private:
  QPointer<QWidget> target_;
};

// An edit that takes typed characters only as Filter lets them through, and nothing pasted:
// not by keys, the context menu, dragging or the middle button.
class CFilteredEdit : public CWindowSubclass {
 protected:
  // The character as the edit takes it: itself, another in its place, or 0 when refused.
  virtual char16_t Filter(char16_t c) const = 0;
  // Composed text (an input method) is taken when every character of it passes unchanged.
  virtual bool TakesComposedText() const { return false; }
  void OnAttached() override;
  bool OnEvent(QEvent* event) override;
};

// The on-screen-display title of a camera: digits, capitals, '-', '/' and ':' (small letters
// become capitals).
class COsdEdit : public CFilteredEdit {
 public:
  // The character as the edit takes it: itself, its capital (for a-z), or 0 when refused.
  static char16_t Admit(char16_t c);

 protected:
  char16_t Filter(char16_t c) const override { return Admit(c); }
};

// The system's name: every character but the ASCII punctuation other than '-' and '_'
// (letters of any script, digits and spaces are taken, also through an input method).
class CEditSkipSpecChar : public CFilteredEdit {
 public:
  static bool Skips(char16_t c);

 protected:
  char16_t Filter(char16_t c) const override { return Skips(c) ? 0 : c; }
  bool TakesComposedText() const override { return true; }
};

// Moves the keyboard focus to a field on the window's first paint only; later paints leave the
// focus where the operator put it.
class CFirstPaintFocus : public CWindowSubclass {
 public:
  bool Watch(QWidget* window, QWidget* first_field);
  bool Done() const { return done_; }

 protected:
  bool OnEvent(QEvent* event) override;

 private:
  QPointer<QWidget> field_;
  bool done_ = false;
};

// The main window's layout menu: items by position, one of them checked.
class CPopupMenuHelper {
 public:
  void Create();
  void AppendItem(int command, const QString& text);
  // Deletes every item (last first); with destroy, the menu too. The checked position becomes 0.
  void Clear(bool destroy);
  void CheckItem(int position);
  void Destroy();
  // Opens the menu at (ClampPointToWorkArea(x, y), y) in screen coordinates and returns at once;
  // a chosen item posts WM_COMMAND with its command to the owner.
  void ShowAt(int x, int y, HWND owner);
  QMenu* Menu() const { return menu_.get(); }
  int CheckedPosition() const { return checked_; }

 private:
  std::unique_ptr<QMenu> menu_;
  int checked_ = 0;
};

// x unchanged when the point lies on a screen; else clamped into the work area of the nearest
// screen (left to right edge). y is never changed.
int ClampPointToWorkArea(int x, int y);

void ReleaseCursorClip();
// False when the window system refused (the rectangle is recorded still).
bool ClipCursorToRect(const QRect& screen_rect);
bool ClipCursorToWindow(QWidget* window);

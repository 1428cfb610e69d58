// Push buttons drawn from pictures, and a painted text label. A button's picture is a strip of
// five equal frames (normal, hovered, pressed or checked, hovered and checked, disabled); the
// button keeps its ordinary behaviour (clicked() still reaches the dialog).
//
//   CWTLAdvButton save;                                      // a member of the dialog
//   save.SubclassDlgItem(dialog, pic::kSaveButton, 1);       // "ctl1" becomes one frame big
//   save.SetFrame(true);                                     // shown as the selected one of a group
//
//   CWTLAdvButtonExtend toggle;                              // a toggle: Command(15, id) on release
//   QObject::connect(&toggle, &CWTLAdvButtonExtend::Command, page, [](unsigned code, int id) { ... });
//
//   CWTLAdvButtonST link;                                    // two whole pictures: normal and hovered
//   link.SubclassDlgItem(dialog, pic::kEmapWeb, pic::kEmapLive, 1207);
//
//   CWTLTextCtrl label;  label.SubclassDlgItem(dialog, 1301);
//   label.SetText(tr("Save"));  label.MoveRelativeTo(button, 1, 0, 8);   // top-right corner + (0, 8)
//
// Pictures are composed on an opaque ground colour first (COLORREF; by default the dialogs'
// ground, kDialogGround, else the ground they stand on) so their soft edges and round corners
// blend as on the dialog and never show a light square behind the button.
#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QTimer>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/color.h"
#include "platform/gui/theme.h"

inline constexpr COLORREF kWhiteGround = 0x00FFFFFF;
inline constexpr COLORREF kDialogGround = gui::ColorrefFromArgb(gui::theme::kGround);

// The picture composed over an opaque fill of the colour (the alpha byte is ignored).
QImage LoadResourceImageOnColor(UINT png_id, COLORREF colour);

class CWTLAdvButton : public CWindowSubclass {
  Q_OBJECT

 public:
  CWTLAdvButton();

  // Loads the strip and, when attached, sizes the button to one frame (top-left kept).
  bool LoadImage(UINT png_id, COLORREF colour = kDialogGround);
  // True at once when attached already. Otherwise loads the strip, attaches to the button
  // "ctl<item_id>" of the parent and sizes it to one frame; the scale is kept in every case.
  bool SubclassDlgItem(QWidget* parent, UINT png_id, int item_id, COLORREF colour = kDialogGround, float scale = 1.0f);
  // As SubclassDlgItem, the scale left as it is.
  bool SubclassDlgItemEx(QWidget* parent, UINT png_id, int item_id, COLORREF colour = kDialogGround);
  // Takes the button without drawing it (an owner that paints it itself).
  bool Attach(QAbstractButton* button);
  void Detach();
  // Shows the button pressed (a group's selected button) or not.
  void SetFrame(bool pressed);
  // A piece of the strip (right and bottom just outside it), or a null image.
  QImage CloneImageRect(int left, int top, int right, int bottom) const;
  // A window shown while the button is hovered.
  void SetCompanion(QWidget* companion) { companion_ = companion; }
  void SetScale(float scale) { scale_ = scale; }

  const QImage& Strip() const { return image_; }
  bool Hovered() const { return hovered_; }
  bool Pressed() const { return pressed_; }
  // The frame OnPaint draws now: 4 disabled; 2 pressed; hovered 3 when checked, else 1; else 2
  // when checked, else 0.
  int CurrentFrame() const;
  // One frame of the strip (a whole picture for the two-picture button).
  virtual QSize FrameSize() const;

 protected:
  bool OnEvent(QEvent* event) override;
  void OnAttached() override;
  virtual void OnPaint();
  virtual void OnMouseMove();
  virtual void OnMouseHover();
  virtual void OnMouseLeave();
  virtual void OnLButtonDown();
  virtual void OnLButtonUp(const QPoint& at);
  QAbstractButton* Button() const { return qobject_cast<QAbstractButton*>(Widget()); }
  void ResizeToFrame();

  QImage image_;
  bool tracking_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  QPointer<QWidget> companion_;
  float scale_ = 1.0f;
  bool paints_ = true;
  QTimer hover_timer_;
};

// The strip unscaled on the panel ground; a click toggles a kept state and sends Command(15, id)
// (queued) besides the ordinary click. The toggle survives leaving; it flips only when the
// button comes up over it.
class CWTLAdvButtonExtend : public CWTLAdvButton {
  Q_OBJECT

 public:
  static constexpr unsigned kToggled = 15;
  bool IsOn() const { return pressed_; }

 signals:
  void Command(unsigned code, int id);

 protected:
  void OnPaint() override;
  void OnMouseHover() override;
  void OnMouseLeave() override;
  void OnLButtonDown() override;
  void OnLButtonUp(const QPoint& at) override;
};

// Two whole pictures: the normal one, and another while the pointer rests on the button.
class CWTLAdvButtonST : public CWTLAdvButton {
  Q_OBJECT

 public:
  bool SubclassDlgItem(QWidget* parent, UINT normal_png, UINT hover_png, int item_id,
                       COLORREF colour = kDialogGround, float scale = 1.0f);
  const QImage& HoverImage() const { return hover_; }
  QSize FrameSize() const override { return image_.size(); }

 protected:
  void OnPaint() override;

 private:
  QImage hover_;
};

// One text painted in a colour (ARGB), with the symbol font at 10 pt.
class CWTLTextCtrl : public CWindowSubclass {
  Q_OBJECT

 public:
  CWTLTextCtrl();
  void SetText(const QString& text);
  void SetTextColor(gui::ARGB colour);
  const QString& Text() const { return text_; }
  gui::ARGB TextColor() const { return colour_; }
  // To a corner of the anchor (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) plus
  // (dx, dy), in the parent's coordinates; another corner value goes to (0, 0).
  void MoveRelativeTo(QWidget* anchor, int corner, int dx, int dy);
  // Sizes the widget to its text on one line (the top-left corner kept). A label that is
  // shown later without a size of its own would otherwise get the size of an empty label
  // from Qt and show a sliver of its text.
  void FitToText();

 protected:
  bool OnEvent(QEvent* event) override;

 private:
  QString text_;
  gui::ARGB colour_;
};

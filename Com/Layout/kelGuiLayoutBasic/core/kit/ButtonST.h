// A flat push button (or check box) in four colours with an icon beside its text, and the sound
// toggle drawn inside a live tile's title strip.
//
//   CButtonST apply;  apply.SubclassWindow(applyButton);          // a QPushButton or QCheckBox
//   apply.SetIcon(pic::kMultiScreenSaveIcon, 0);                  // "in" icon, no "out" icon
//   apply.SetColor(CButtonST::kTextOut, RGB(0xE4, 0xE8, 0xEE), true);
//
//   CBtnSnd sound(titleStrip);                                    // not a window of its own
//   sound.Load(QRect(w - 28, 4, 24, 24), pic::kTileSoundOn, pic::kTileSoundMuted);
//   sound.SetState(1);
//   // in the strip's handlers: sound.OnMouseMove(p); if (int s = sound.OnClick(p)) Mute(s == 2);
//   // in its paintEvent:        sound.Draw(painter);
//
// A double click on the button counts as two clicks. The border shows only while the pointer is
// over the button or it is pressed; no focus rectangle is drawn.
#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GdiPlusBitmap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"

class CButtonST : public CWindowSubclass {
 public:
  enum ColorIndex { kBackIn = 0, kTextIn = 1, kBackOut = 2, kTextOut = 3 };
  CButtonST();

  bool SubclassWindow(QAbstractButton* button);
  // 3 (nothing changed) for an index above 3; else 0.
  int SetColor(int index, COLORREF colour, bool repaint);
  COLORREF GetColor(int index) const { return index >= 0 && index <= 3 ? colors_[index] : 0; }
  // The "in" icon (hovered or pressed) and the "out" icon (else; 0 for none). 0.
  int SetIcon(UINT png_in, UINT png_out);
  int SetIcon(const QImage& in, const QImage& out);
  // Left (Qt::AlignLeft), right or centred text (BS_LEFT, BS_RIGHT).
  void SetTextAlignment(Qt::Alignment alignment);

  bool Hovering() const { return hovering_; }
  bool IsCheckBox() const { return is_check_box_; }

 protected:
  bool OnEvent(QEvent* event) override;
  virtual void PaintBackground(QPainter& p, const QRect& r);
  virtual void PaintBorder(QPainter& p, const QRect& r);

 private:
  QAbstractButton* Button() const { return qobject_cast<QAbstractButton*>(Widget()); }
  void Draw();
  void SetHovering(bool on);

  COLORREF colors_[4];
  QImage icon_in_, icon_out_;
  bool hovering_ = false;
  bool is_check_box_ = false;
  Qt::Alignment alignment_ = Qt::AlignHCenter;
};

class CBtnSnd {
 public:
  explicit CBtnSnd(QWidget* title_strip);
  virtual ~CBtnSnd() = default;
  // The clickable rectangle in the strip's coordinates and the pictures of states 1 and 2. 1.
  int Load(const QRect& rect, UINT png_state1, UINT png_state2);
  void SetState(int state) { state_ = state; }
  void SetHover(int hover) { hover_ = hover; }
  int State() const { return state_; }
  int Hover() const { return hover_; }
  const QRect& Rect() const { return rect_; }
  void OnMouseMove(const QPoint& point);
  // 0 without a sound button; else the state after the click (flipped when the click was on it).
  int OnClick(const QPoint& point);
  // The hover frame (with the painter's pen and brush) and the picture of the state.
  void Draw(QPainter& p) const;

 private:
  QPointer<QWidget> strip_;
  QRect rect_;
  int image_width_ = 0, image_height_ = 0;
  int image_x_ = 0, image_y_ = 0;
  CGdiPlusBitmap image_on_, image_off_;
  int state_ = 0;
  int hover_ = 0;
};

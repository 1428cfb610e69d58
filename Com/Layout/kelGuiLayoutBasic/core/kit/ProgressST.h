// Three small field controls of the dialogs: a progress bar filled with a tiled picture and its
// percentage, a block of one colour, and a clock field that shows a date and time and advances
// it every second.
//
//   CProgressBarCtrlST bar;  bar.SubclassWindow(progressBar);      // a QProgressBar
//   bar.SetRange(0, 200);  bar.SetBitmap(pic::kProgressTile, true);  bar.SetPos(50);   // "25%"
//
//   CSbColor swatch(RGB(0x51, 0xA1, 0xFF));  swatch.SubclassWindow(label);
//
//   CSbTimer clock;  clock.Attach(timeLabel);                      // a QLabel
//   SYSTEMTIME t{2024, 5, 0, 17, 13, 5, 9, 0};  clock.SetTime(t);  // "2024/05/17 13:05:09", ticking
#pragma once
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <ctime>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/win/window.h"

class CProgressBarCtrlST : public CWindowSubclass {
 public:
  bool SubclassWindow(QProgressBar* bar);
  void SetRange(int lower, int upper);
  // The previous step (16 bits).
  int SetStep(int step);
  // Clamped into the range; the previous position (16 bits).
  int SetPos(int position);
  // A null picture changes nothing. 0.
  int SetBitmap(const QImage& tile, bool repaint);
  int SetBitmap(UINT png_id, bool repaint);

  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  int Span() const { return span_; }
  int Position() const { return position_; }
  // (position - lower) * 100 / span, 0 to 100.
  int Percent() const;
  // The filled part of the bar inside `client` (the frame already taken off).
  QRect FilledRect(const QRect& client, bool vertical) const;

 protected:
  bool OnEvent(QEvent* event) override;
  virtual void PaintPercent(QPainter& p, int percent, const QRect& client, const QRect& bar, bool vertical);

 private:
  void Paint();
  int lower_ = 0, upper_ = 100, span_ = 100, step_ = 10, position_ = 0;
  QImage tile_;
};

class CSbColor : public CWindowSubclass {
 public:
  explicit CSbColor(COLORREF colour);
  COLORREF Colour() const { return colour_; }

 protected:
  bool OnEvent(QEvent* event) override;

 private:
  COLORREF colour_;
  QRect paint_rect_;
  bool rect_known_ = false;
};

class CSbTimer : public CWindowSubclass {
 public:
  CSbTimer() = default;
  ~CSbTimer() override;
  bool Attach(QLabel* label);
  // Shows the time (local calendar; a year below 1900 shows time 0) and advances it each second. 1.
  int SetTime(const SYSTEMTIME& time);
  void Stop();
  std::time_t Time() const { return time_; }
  const QString& Text() const { return text_; }
  // "%04d/%02d/%02d %02d:%02d:%02d" in local time.
  static QString Format(std::time_t t);

 protected:
  bool OnEvent(QEvent*) override { return false; }

 private:
  void Show();
  static constexpr UINT_PTR kTimerId = 9999;
  std::time_t time_ = 0;
  QString text_;
  std::unique_ptr<win::TimerTable> timers_;
};

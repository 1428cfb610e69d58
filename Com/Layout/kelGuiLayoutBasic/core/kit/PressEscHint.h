// The hint "Press ESC to exit full screen mode!" (string 5001) that the live view shows
// for a moment when it goes full screen: a small pop-up centred on its window's screen.
//
//   CCdzShowPressEsc hint(liveWindow);
//   hint.Show(5, 3000);   // shown for 3 s
//   hint.Show(0, 3000);   // hidden
#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>

class CCdzShowPressEsc : public QWidget {
 public:
  static constexpr int kTimerId = 10000;

  explicit CCdzShowPressEsc(QWidget* parent);
  // Non-zero: shown, and hidden again after `ms`; zero: hidden.
  void Show(int flag, int ms);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Centre();
  QLabel* text_;
  QTimer timer_;
};

// A small modal picture dialog with one text over its picture. With buttons it asks the
// operator to finish ("Finished", 0) or to leave ("Exit", 1) a long task; without them
// it is a "please wait" box that the caller's worker closes when the job is done: the
// worker is started only once the dialog exists and its handle is stored.
//
//   HWND wait = nullptr;
//   CConvertNotify notice(pic::kNoticePlain, text, 0, [&] { worker.Start(); }, &wait);
//   gui::ExecDialog(&notice);          // the worker: PostMessageW(wait, WM_CLOSE, 0, 0)
#pragma once
#include <QPushButton>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "platform/gui/dialog.h"
#include "platform/win/window.h"

class CConvertNotify : public gui::Dialog {
 public:
  static constexpr int kFinished = 203;
  static constexpr int kExit = 204;
  // resume: runs once the window exists and its handle is in *handleSlot (each may be empty).
  CConvertNotify(uint32_t pictureId, const QString& message, int32_t showButtons, std::function<void()> resume,
                 HWND* handleSlot, QWidget* parent = nullptr);
  ~CConvertNotify() override;
  HWND Handle() const { return hwnd_; }
  // left 0, top 37, right the picture's width, bottom 162 with buttons, else the height.
  QRect MessageRect() const { return messageRect_; }
  const QString& Message() const { return message_; }
  QPushButton* Button(int id) const { return id == kFinished ? finished_ : id == kExit ? exit_ : nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QImage face_;
  QString message_;
  bool buttons_;
  std::function<void()> resume_;
  HWND* slot_;
  HWND hwnd_ = nullptr;
  QRect messageRect_;
  QPushButton* finished_ = nullptr;
  QPushButton* exit_ = nullptr;
  CWTLAdvButton finishedSkin_;
  CWTLAdvButtonST exitSkin_;
  bool resumed_ = false;
};

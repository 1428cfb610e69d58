// The picture message box: the question or notice is part of its picture. Mode 1 waits
// for OK (IDOK) or Cancel, Esc or the close object (IDCANCEL); mode 0 is a notice that
// ends by itself after 4 seconds with IDCANCEL and takes no input.
//
//   CdLogout ask(parent, pic::kExitQuestion, CdLogout::kAsk);
//   if (gui::ExecDialog(&ask) == IDOK) base->ExitProgram(1);
#pragma once
#include <QPushButton>
#include <QTimer>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PictureDialog.h"

class CdLogout : public CPictureDialog, public CGuiMgr_Logout {
 public:
  static constexpr int32_t kNotice = 0;
  static constexpr int32_t kAsk = 1;
  static constexpr int kNoticeMs = 4000;

  CdLogout(QWidget* parent, uint32_t pictureId, int32_t mode);
  int32_t Mode() const { return mode_; }
  QPushButton* OkButton() const { return ok_; }
  // How long a notice stays (tests shorten it).
  static void SetNoticeDuration(int ms);

 public:
  // Esc and the window system's close come here; OK and Enter to accept.
  void reject() override;
  void accept() override;

 protected:
  int32_t CreateObjects(const RECT& area) override;
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;

 private:
  int32_t mode_;
  QPushButton* ok_ = nullptr;
  CWTLAdvButton okSkin_;
  QTimer notice_;
  bool noticeOver_ = false;
};

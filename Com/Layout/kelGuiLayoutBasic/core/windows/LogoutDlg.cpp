#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/dialogs.h"

namespace {
int& NoticeMs() {
  static int ms = CdLogout::kNoticeMs;
  return ms;
}
}  // namespace

void CdLogout::SetNoticeDuration(int ms) { NoticeMs() = ms; }

CdLogout::CdLogout(QWidget* parent, uint32_t pictureId, int32_t mode)
    : CPictureDialog(this, parent, pictureId, mode == kAsk ? gui::Dialog::Escape::Reject : gui::Dialog::Escape::Ignore,
                     QSize(266, 182)),
      mode_(mode) {
  setObjectName(QStringLiteral("CdLogout"));
  setWindowTitle(QStringLiteral("Trelo"));
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(DlgItemName(IDOK));
  ok_->setDefault(mode_ == kAsk);
  okSkin_.SubclassDlgItem(this, pic::kOkButtonWide, IDOK, 0x00241F1B);  // the face's ground
  QObject::connect(ok_, &QPushButton::clicked, this, [this] {
    if (mode_ == kAsk) done(IDOK);
  });
  if (mode_ == kAsk) {
    // OK sits 74 px from the left, its top 46 px above the bottom edge.
    ok_->move(74, height() - 46);
    ok_->show();
  } else {
    ok_->hide();
    notice_.setSingleShot(true);
    QObject::connect(&notice_, &QTimer::timeout, this, [this] {
      noticeOver_ = true;
      done(IDCANCEL);
    });
    notice_.start(NoticeMs());
  }
  // The close object exists in the asking mode only; a notice takes no input.
  if (mode_ != kAsk) setAttribute(Qt::WA_TransparentForMouseEvents);
  setWindowOpacity(244.0 / 255.0);
}

int32_t CdLogout::CreateObjects(const RECT& area) {
  if (mode_ != kAsk) {
    area_ = area;
    return 0;
  }
  return CGuiMgr_Logout::CreateObjects(area);
}

void CdLogout::OnGuiObjEvent(int32_t id, int32_t, LPARAM) {
  if (mode_ == kAsk && id == 103) done(IDCANCEL);
}

void CdLogout::reject() {
  // A notice is ended by its clock only.
  if (mode_ == kAsk || noticeOver_) QDialog::done(IDCANCEL);
}

void CdLogout::accept() {
  if (mode_ == kAsk) QDialog::done(IDOK);
}

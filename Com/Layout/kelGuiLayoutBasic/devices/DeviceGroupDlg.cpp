#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceGroupDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"

#include <QLabel>
#include <QPushButton>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;
}  // namespace

CdDeviceGroup::CdDeviceGroup(QWidget* owner, QString* name, int row, DuplicateCheck duplicate)
    : gui::Dialog(owner, gui::Dialog::Escape::Reject), name_(name), row_(row), duplicate_(std::move(duplicate)) {
  setWindowTitle(Text(row_ != -1 ? txt::kEditCameraGroup : txt::kAddCameraGroup));
  const float dx = logicalDpiX() / 96.0f, dy = logicalDpiY() / 96.0f;
  const int width = static_cast<int>(340 * dx);

  auto* label = new QLabel(Text(txt::kName), this);
  label->setObjectName(DlgItemName(kLabelId));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(DlgItemName(kNameId));
  edit_->setMaxLength(kMaxName);
  if (row_ != -1 && name_) edit_->setText(name_->left(kMaxName));
  label->setGeometry(16, 20, 90, 26);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit_->setGeometry(114, 20, width - 114 - 16, 26);

  const DialogButtons buttons = AddPictureButtons(this, save_, pic::kSaveButton, cancel_);
  QPushButton* save = buttons.ok;
  QPushButton* cancel = buttons.cancel;
  // Below the name, at 30 and 190 (the DPI's scale), centred in the row.
  const int buttonsY = edit_->geometry().bottom() + static_cast<int>(24 * dy);
  const int left = (width - static_cast<int>(190 * dx) - cancel->width() - static_cast<int>(30 * dx)) / 2;
  save->move(left + static_cast<int>(30 * dx), buttonsY);
  cancel->move(left + static_cast<int>(190 * dx), buttonsY);

  const int stripTop = buttonsY + save->height() + 12;
  strip_ = AddNoticeStrip(this, kStripId);
  strip_->setGeometry(0, stripTop, width, 36);
  setFixedSize(width, stripTop + 36);

  connect(save, &QPushButton::clicked, this, [this] {
    if (TryOk()) done(IDOK);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

int CdDeviceGroup::Run() { return gui::ExecDialog(this) == IDOK ? IDOK : IDCANCEL; }

bool CdDeviceGroup::TryOk() {
  const QString text = edit_->text();
  if (text.isEmpty()) {
    strip_->ShowStringId(txt::kDataEmpty, 0, 30);
    return false;
  }
  if (!CheckForbiddenChars(this, text, kForbiddenChars4)) return false;
  if (duplicate_ && duplicate_(text, row_)) {
    strip_->ShowStringId(txt::kDataDuplicated, 0, 30);
    return false;
  }
  if (name_) *name_ = text;
  return true;
}

void CdDeviceGroup::showEvent(QShowEvent* e) {
  gui::Dialog::showEvent(e);
  edit_->setFocus();
}

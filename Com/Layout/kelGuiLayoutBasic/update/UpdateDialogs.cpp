/*
 * Draws and answers the small dialogs of the software update, all from one base class. A subclass
 * passes its strings, font and buttons to the base constructor, which builds and places the
 * buttons; paintEvent draws the rest from the same face. A click, or Esc through reject(), ends in
 * the virtual OnCommand, which by default closes the dialog with the command as its result. The
 * offer overrides it to ask for a confirmation first, the download dialog to hide itself, since
 * that one is built once and shown again by Begin.
 */
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"

#include <QPainter>
#include <QShowEvent>
#include <QProgressBar>
#include <QPushButton>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/header_band.h"
#include "platform/gui/fonts.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace update {
namespace {
constexpr int kBand = 37;
constexpr int kButtonRowFromBottom = 46;
constexpr int kWidth = 480;
constexpr int kHeight = 220;
}  // namespace

CUpgradeDialog::CUpgradeDialog(QWidget* parent, const char* name, Face face, const std::vector<ButtonSpec>& buttons,
                               QString version)
    : gui::Dialog(parent, gui::Dialog::Escape::Reject), face_(face), version_(std::move(version)) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(LoadResString(face_.title));
  setFixedSize(kWidth, kHeight);
  for (const ButtonSpec& b : buttons) {
    auto* button = new QPushButton(this);
    // The name comes first: the skin is given just the dialog and the command to find its button
    // by.
    button->setObjectName(DlgItemName(b.command));
    auto skin = std::make_unique<CWTLAdvButton>();
    skin->SubclassDlgItem(this, b.picture, b.command);
    // Placed after the skin is on, so that any size the skin gives the button counts. A centre of
    // 0.25 puts the button's middle at x = 120 of 480.
    button->move(static_cast<int>(width() * b.centre) - button->width() / 2, height() - kButtonRowFromBottom);
    connect(button, &QPushButton::clicked, this, [this, c = b.command] { OnCommand(c); });
    buttons_.emplace_back(b.command, button);
    skins_.push_back(std::move(skin));
  }
  if (!buttons_.empty()) buttons_.front().second->setDefault(true);
}

QPushButton* CUpgradeDialog::Button(int command) const {
  for (const auto& [c, b] : buttons_)
    if (c == command) return b;
  return nullptr;
}

QString CUpgradeDialog::BodyText() const {
  QString body = LoadResString(face_.body);
  if (body.contains(QStringLiteral("%s"))) body.replace(QStringLiteral("%s"), version_);
  return body;
}

void CUpgradeDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), gui::ToQColorArgb(gui::theme::kGround));
  gui::PaintHeaderBand(p, QRect(0, 0, width(), kBand));
  p.setPen(gui::ToQColorArgb(gui::theme::kFrame));
  // Drawn after the band so the frame stays visible over it; the -1 keeps the right and bottom
  // lines inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(gui::ToQColorArgb(gui::theme::kText));
  p.setFont(gui::ClientFont(QString::fromLatin1(face_.titleFamily), 11));
  p.drawText(QRect(16, 0, width() - 32, kBand), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             LoadResString(face_.title));
  p.setPen(gui::ToQColorArgb(gui::theme::kText));
  p.setFont(gui::ClientFont(QStringLiteral("Segoe UI Symbol"), face_.bodyPoints));
  // The body has the middle third, y 73 to 146, above the buttons at 174. Centred it is 464 wide
  // from x = 8; with bodyLeft 1/7 it is 342 wide from x = 68.
  const QRect box = face_.bodyCentred ? QRect(8, height() / 3, width() - 16, height() / 3)
                                      : QRect(static_cast<int>(width() * face_.bodyLeft), height() / 3,
                                              width() * 5 / 7, height() / 3);
  p.drawText(box, (face_.bodyCentred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextWordWrap,
             BodyText());
}

void CUpgradeDialog::showEvent(QShowEvent* e) {
  if (QWidget* owner = parentWidget()) {
    // The parent may be a child widget, so its top-level window is measured. This runs at every
    // show, so Begin finds the owner's present place.
    const QRect o = owner->window()->geometry();
    move(o.center() - QPoint(width() / 2, height() / 2));
  }
  gui::Dialog::showEvent(e);
}

// ---------------------------------------------------------------- offer and confirmation

CAutoUpgradeSelection::CAutoUpgradeSelection(QWidget* parent, const QString& version)
    : CUpgradeDialog(parent, "CAutoUpgradeSelection",
                     {txt::kUpdateOfferTitle, txt::kUpdateOffer, "Arial", 12, false, 1.0 / 7},
                     {{kCmdDownload, pic::kDownloadButton, 0.25},
                      {kCmdRemindLater, pic::kLaterButton, 0.5},
                      {kCmdCancel, pic::kCancelButton, 0.75}},
                     version) {}

// Remind me later and Cancel close at once with 203 or 2. Download opens the confirmation over the
// offer, and from there the result is 1 or 203, not 2.
void CAutoUpgradeSelection::OnCommand(int command) {
  if (command != kCmdDownload) {
    done(command);
    return;
  }
  CAutoUpgradeSelectionConfirm confirm(this);
  // Not now is not never: a cancelled confirmation postpones the update.
  done(gui::ExecDialog(&confirm) == kCmdDownload ? kCmdDownload : kCmdRemindLater);
}

// The second button wears the Later picture but answers kCmdCancel, which the offer turns into
// kCmdRemindLater.
CAutoUpgradeSelectionConfirm::CAutoUpgradeSelectionConfirm(QWidget* parent)
    : CUpgradeDialog(parent, "CAutoUpgradeSelectionConfirm",
                     {txt::kUpdateOfferTitle, txt::kUpdateConfirm, "Arial", 10, false, 1.0 / 6},
                     {{kCmdDownload, pic::kOkButtonWide, 1.0 / 3}, {kCmdCancel, pic::kLaterButton, 2.0 / 3}}) {}

CAutoUpgradeVersionCheckResult::CAutoUpgradeVersionCheckResult(QWidget* parent)
    : CUpgradeDialog(parent, "CAutoUpgradeVersionCheckResult",
                     {txt::kUpdateCheckTitle, txt::kUpdateNoNewVersion, "Arial", 10, true, 0},
                     {{IDOK, pic::kDoneButton, 0.5}}) {}

// ---------------------------------------------------------------- download

CAutoUpgradeDownload::CAutoUpgradeDownload(QWidget* parent)
    : CUpgradeDialog(parent, "CAutoUpgradeDownload",
                     {txt::kUpdateDownloadTitle, txt::kUpdateDownloading, "Segoe UI Symbol", 12, true, 0},
                     {{kCmdCancel, pic::kCancelButton, 0.5}, {kCmdDownload, pic::kDoneButton, 0.5}}) {
  setModal(false);
  barWidget_ = new QProgressBar(this);
  barWidget_->setObjectName(DlgItemName(459));
  barWidget_->setGeometry(40, height() * 2 / 3 - 18, width() - 80, 16);
  bar_.SubclassWindow(barWidget_);
  bar_.SetRange(0, 100);
  bar_.SetStep(10);
  bar_.SetPos(0);
  bar_.SetBitmap(pic::kProgressTile, true);
  // Both buttons sit at the same centre, so one of the two has to be hidden at a time.
  Button(kCmdDownload)->hide();
  hide();
}

// Undoes the end state of an earlier download: bar at 100, Cancel hidden, the other button shown.
void CAutoUpgradeDownload::Begin(const QString& version) {
  SetVersion(version);
  bar_.SetPos(0);
  Button(kCmdDownload)->hide();
  Button(kCmdCancel)->show();
  show();
  raise();
}

void CAutoUpgradeDownload::OnDownloadProgress(uint64_t done, uint64_t total) {
  if (done == 0 || total == 0) return;
  // The division is in double and the result is cut, not rounded: 1 of 3 bytes gives 33, 999 of
  // 1000 gives 99.
  bar_.SetPos(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0));
  if (done == total) {
    Button(kCmdCancel)->hide();
    Button(kCmdDownload)->show();
  }
}

// Hides instead of calling done, whichever button it was; the callback runs before the hide and
// may be unset.
void CAutoUpgradeDownload::OnCommand(int command) {
  if (command == kCmdCancel && onCancel_) onCancel_();
  hide();
}

}  // namespace update

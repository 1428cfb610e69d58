#include "Com/Layout/kelGuiLayoutBasic/emap/EmapConfig.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "platform/gui/color.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/style.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace emap {

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 250;

QPushButton* AddButton(QWidget* parent, CWTLAdvButton& skin, int id, UINT picture) {
  auto* b = new QPushButton(parent);
  b->setObjectName(DlgItemName(id));
  skin.SubclassDlgItem(parent, picture, id, gui::ColorrefFromArgb(gui::theme::kPanel));
  return b;
}

}  // namespace

CdEmapConfig::CdEmapConfig(CdEmap* emap) : CkaGuiWindow<QWidget>(this, emap), emap_(emap) {
  setObjectName(QStringLiteral("CdEmapConfig"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(LoadResString(txt::kEmapConfiguration));
  setPalette(gui::ClientPalette());
  setFixedSize(kWidth, kHeight);
  setFocusPolicy(Qt::StrongFocus);

  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  imagePath_ = (pictures.isEmpty() ? QStringLiteral("/") : pictures + QLatin1Char('/')).toStdU16String();

  auto* group = new QGroupBox(LoadResString(txt::kUploadMaps), this);
  group->setObjectName(DlgItemName(kGroup));
  group->setGeometry(20, 50, kWidth - 40, 96);
  auto* label = new QLabel(LoadResString(txt::kMapImage), this);
  label->setObjectName(DlgItemName(kImageLabel));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(36, 84, 80, 30);
  path_ = new QLabel(this);
  path_->setObjectName(DlgItemName(kPath));
  // A file name is shown as it is, never read as markup.
  path_->setTextFormat(Qt::PlainText);
  path_->setFrameShape(QFrame::StyledPanel);
  path_->setGeometry(120, 84, kWidth - 120 - 36 - 110 - 10, 30);

  QPushButton* select = AddButton(this, select_, kSelect, pic::kEmapSelectButton);
  select->move(kWidth - 36 - select->width(), 82);
  QPushButton* deleteAll = AddButton(this, deleteAll_, kDeleteAll, pic::kEmapDeleteAllButton);
  deleteAll->move(20, kHeight - kStripHeight - 12 - deleteAll->height());
  QPushButton* ok = AddButton(this, ok_, kOk, pic::kOkButton);
  ok->move(kWidth - 20 - ok->width(), kHeight - kStripHeight - 12 - ok->height());
  // Nothing to take until a picture is chosen.
  ok->setEnabled(false);

  strip_ = AddNoticeStrip(this, kStrip);
  strip_->setGeometry(0, kHeight - kStripHeight, kWidth, kStripHeight);

  connect(select, &QPushButton::clicked, this, [this] { Select(); });
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
  connect(deleteAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
  hide();
}

CdEmapConfig::~CdEmapConfig() = default;

QPushButton* CdEmapConfig::Button(int id) const { return findChild<QPushButton*>(DlgItemName(id)); }

void CdEmapConfig::Show(int32_t opener) {
  opener_ = opener;
  ResetPrimaryObject();
  if (emap_) {
    const QRect area = emap_->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  path_->update();
  show();
  raise();
  activateWindow();
  setFocus();
}

void CdEmapConfig::Hide() {
  // While a picture is being taken the editor still closes; the picture's answer comes all the
  // same (its reading is bounded in time).
  hide();
  if (emap_) emap_->activateWindow();
  if (const int32_t opener = std::exchange(opener_, 0); opener && onHidden) onHidden(opener);
}

void CdEmapConfig::Select() {
  std::u16string path = imagePath_;
  const std::vector<playback::FileFilter> filters = {{LoadResString(txt::kJpegFiles), QStringLiteral("*.jpg *.jpeg")},
                                                     {LoadResString(txt::kPngFiles), QStringLiteral("*.png")},
                                                     {LoadResString(txt::kAllFiles), QStringLiteral("*")}};
  if (!playback::BrowseForFile(this, path, filters, false)) return;
  imagePath_ = path;
  chosen_ = true;
  // A file's name is the operator's or anyone's: shown as the characters it holds.
  gui::SetPlainText(path_, QString::fromStdU16String(path));
  gui::SetPlainToolTip(path_, QString::fromStdU16String(path));
  if (!busy_) Button(kOk)->setEnabled(true);
}

void CdEmapConfig::Accept() {
  if (!chosen_ || busy_ || !emap_) return;
  SetBusy(true);
  emap_->SetMapImage(QString::fromStdU16String(imagePath_), [this](Replace outcome) {
    SetBusy(false);
    switch (outcome) {
      case Replace::kDone:
        Hide();
        break;
      case Replace::kUnreadable:
        strip_->ShowStringId(txt::kMapPictureUnreadable, 0, kNoticeTicks);
        break;
      case Replace::kNotStored:
        strip_->ShowStringId(txt::kMapNotSaved, 0, kNoticeTicks);
        break;
      case Replace::kTooLarge:
        strip_->ShowStringId(txt::kMapTooLargeOrSlow, 0, kNoticeTicks);
        break;
    }
  });
}

void CdEmapConfig::DeleteAll() {
  if (!emap_ || busy_) return;
  const int answer = gui::ShowMessageBox(this, LoadResString(txt::kAskDeleteAllItems), QString::fromLatin1(kProductCaption),
                                         MB_YESNO | MB_ICONERROR);
  if (answer != IDYES) return;
  if (!emap_->RemoveAllCameras()) strip_->ShowStringId(txt::kChangeNotStored, 0, kNoticeTicks);
}

void CdEmapConfig::SetBusy(bool busy) {
  busy_ = busy;
  Button(kOk)->setEnabled(!busy && chosen_);
  Button(kSelect)->setEnabled(!busy);
  Button(kDeleteAll)->setEnabled(!busy);
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void CdEmapConfig::OnGuiObjEvent(int32_t id, int32_t, LPARAM) {
  if (id == 103) Hide();
}

void CdEmapConfig::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    p.fillRect(rect(), gui::ToQColorArgb(gui::theme::kPanel));
    p.setPen(gui::ToQColorArgb(gui::theme::kAccent));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  CkaGuiWindow<QWidget>::paintEvent(e);
}

// On the press: the release of an Esc that closed a dialog in front of this window comes
// here next, and must not close this one too.
void CdEmapConfig::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Hide();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace emap

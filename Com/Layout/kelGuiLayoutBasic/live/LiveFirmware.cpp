#include "Com/Layout/kelGuiLayoutBasic/live/LiveFirmware.h"

#include <QPainter>
#include <QPushButton>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/core/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/fonts.h"
#include "platform/gui/text.h"

namespace live {
namespace {
constexpr int32_t kReleaseFamily = 2;  // the release information is the JSON family's
constexpr int kBand = 37;
std::u16string Field(const char16_t* s, size_t cap) { return std::u16string(s, text::U16Length(s, cap)); }
}  // namespace

// ---------------------------------------------------------------- offer

CCamAutoUpgradeSelection::CCamAutoUpgradeSelection(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CCamAutoUpgradeSelection"));
  setWindowTitle(LoadResString(kFirmwareOfferTitle));
  setFixedSize(440, 210);
  upgrade_ = new QPushButton(this);
  upgrade_->setObjectName(DlgItemName(IDOK));
  upgrade_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(DlgItemName(IDCANCEL));
  upgradeSkin_.SubclassDlgItem(this, pic::kOkButton, IDOK);
  cancelSkin_.SubclassDlgItem(this, pic::kCancelButton, IDCANCEL);
  // One row whose top is 46 px above the bottom, the buttons centred on 1/4 and 3/4 of the width.
  upgrade_->move(width() / 4 - upgrade_->width() / 2, height() - 46);
  cancel_->move(width() * 3 / 4 - cancel_->width() / 2, height() - 46);
  connect(upgrade_, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

void CCamAutoUpgradeSelection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.fillRect(QRect(0, 0, width(), kBand), QColor(0x51, 0xA6, 0xFF));
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(Qt::white);
  p.setFont(gui::ClientFont(QStringLiteral("Arial"), 11));
  p.drawText(QRect(16, 0, width() - 32, kBand), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             LoadResString(kFirmwareOfferTitle));
  p.setPen(Qt::black);
  p.setFont(gui::ClientFont(QStringLiteral("Segoe UI Symbol"), 12));
  p.drawText(QRect(width() / 7, height() / 3, width() * 5 / 7, height() / 3),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, LoadResString(kFirmwareOfferBody));
}

// ---------------------------------------------------------------- check

CFirmwareCheck::CFirmwareCheck(CameraHttpApiFacade* facade) : facade_(facade) {}

CFirmwareCheck::Camera CFirmwareCheck::Of(const DeviceRecord& d) {
  Camera c;
  c.ip = Field(d.row.sIp, 128);
  c.user = Field(d.row.sLoginAcct, 128);
  c.password = Field(d.row.sLoginPwd, 64);
  c.port = storage::ParseLeadingInt(Field(d.row.sPort, 32));
  return c;
}

std::string CFirmwareCheck::UpgradeBody(const std::u16string& id) {
  // Written by the JSON writer: an id the camera sent is quoted and escaped, never spliced.
  return camapi::JsonBody(": ").Add("id", id.c_str()).Text();
}

void CFirmwareCheck::Ask(const DeviceRecord& camera, OnRelease onAnswer) {
  if (!facade_) return;
  workers_.Run([facade = facade_, c = Of(camera), onAnswer = std::move(onAnswer)]() -> std::function<void()> {
    auto info = std::make_shared<FirmwareReleaseInfo>();
    std::memset(info.get(), 0, sizeof *info);
    const HRESULT hr = facade->GetFirmwareReleaseInfo(c.ip.c_str(), c.port, c.user.c_str(), c.password.c_str(),
                                                      kReleaseFamily, info.get());
    return [onAnswer, hr, info] { onAnswer(hr, *info); };
  });
}

void CFirmwareCheck::Upgrade(const DeviceRecord& camera, const std::u16string& id, OnDone onDone) {
  if (!facade_) return;
  workers_.Run([facade = facade_, c = Of(camera), body = text::Utf8ToUtf16(UpgradeBody(id)),
       onDone = std::move(onDone)]() -> std::function<void()> {
    const HRESULT hr = facade->SendRequest(c.ip.c_str(), c.port, c.user.c_str(), c.password.c_str(),
                                           kReleaseFamily, u"/json/DoAutoFirmwareUpdate", body.c_str(), 0);
    return [onDone, hr] { onDone(hr); };
  });
}

}  // namespace live

#include "Com/Layout/kelGuiLayoutBasic/campages/DisplayPage.h"

#include <QButtonGroup>

#include "res/text_ids.h"

using namespace campages;

CpCamDetail_MediaDisplay::CpCamDetail_MediaDisplay(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host), mainView_(this), stripView_(this) {
  ListenToModel();
  // The radios sit inside the group's frame, which starts below its title here.
  QGroupBox* group = MakeGroup(this, kGroup, txt::kCamDisplayMode);
  group->setGeometry(20, 10, 739 - 20 + 1, 48);
  buttons_ = new QButtonGroup(this);
  const int x[4] = {250, 330, 410, 490};
  for (int i = 0; i < 4; ++i) {
    radios_[i] = new CRadio2(this, kRadio[i], QStr(txt::kCamDisplayModes + i));
    radios_[i]->adjustSize();
    radios_[i]->move(x[i], 30);
    buttons_->addButton(radios_[i]);
    const int32_t mode = kRadioMode[i];
    connect(radios_[i], &QRadioButton::clicked, this, [this, mode] { model_.ChooseMode(mode); });
  }
  QWidget* main = MakePreviewArea(this, kMainView, 720, 415);
  main->move(20, group->geometry().bottom() + 1 + 10);
  strip_ = MakePreviewArea(this, kStrip, 720, 100);
  strip_->move(20, main->y() + 430);
  QLabel* note = MakeLabel(this, kNote, txt::kCamDisplayNote);
  note->setGeometry(20, strip_->y() + 110, 720, 16);

  mainView_.Create(this, kMainView, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 720, 415);
  stripView_.Create(this, kStrip, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 720, 100);
  model_.SetPreviews(&mainView_, &stripView_);
  // The preview component tells of panels chosen and moved on the hub's thread; the page takes
  // them on the GUI thread.
  events_ =
      std::make_unique<PanelEvents>(this, u"Trelo CpCamDetail_MediaDisplay",
                                    [this](uint64_t type, int32_t panel, int32_t l, int32_t t, int32_t r, int32_t b) {
                                      if (type == kPreviewPanelChosen)
                                        model_.OnPanelChosen(panel);
                                      else
                                        model_.OnPanelMoved(panel, l, t, r, b);
                                    });
}

CpCamDetail_MediaDisplay::~CpCamDetail_MediaDisplay() { events_.reset(); }

void CpCamDetail_MediaDisplay::Refresh() {
  // A mode no radio stands for checks none of them.
  buttons_->setExclusive(false);
  for (int i = 0; i < 4; ++i) radios_[i]->setChecked(kRadioMode[i] == model_.DisplayMode());
  buttons_->setExclusive(true);
  strip_->setVisible(model_.StripShown());
}

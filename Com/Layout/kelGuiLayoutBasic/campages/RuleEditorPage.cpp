#include "Com/Layout/kelGuiLayoutBasic/campages/RuleEditorPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "res/text_ids.h"

using namespace campages;

namespace {
QRadioButton* Radio(QWidget* parent, int id, uint32_t text) {
  auto* r = new QRadioButton(QStr(text), parent);
  r->setObjectName(DlgItemName(id));
  return r;
}

QLineEdit* Edit(QWidget* parent, int id, int maxLength, int width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(DlgItemName(id));
  e->setMaxLength(maxLength);
  e->setFixedWidth(width);
  return e;
}

// Two radio buttons in a row of their own group.
QWidget* Pair(QWidget* parent, QRadioButton* a, QRadioButton* b) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* group = new QButtonGroup(w);
  for (QRadioButton* r : {a, b}) {
    r->setParent(w);
    group->addButton(r);
    h->addWidget(r);
  }
  h->addStretch();
  return w;
}

constexpr int32_t kStorageValues[4] = {RuleEditorModel::kSdCard, RuleEditorModel::kNetworkStorage,
                                       RuleEditorModel::kFtp, RuleEditorModel::kEMail};
constexpr int32_t kDetectorValues[3] = {RuleEditorModel::kMotion, RuleEditorModel::kAudio,
                                        RuleEditorModel::kTampering};
constexpr int32_t kNotifyBits[3] = {RuleEditorModel::kPush, RuleEditorModel::kMail, RuleEditorModel::kThisClient};
}  // namespace

CpEvtMgr_Control_Add::CpEvtMgr_Control_Add(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  if (auto* window = dynamic_cast<CdCameraDetails*>(&host))
    model_.navigate = [window](uint32_t item, int argument) { window->SelectPage(item, argument, false); };
  Build();
}

void CpEvtMgr_Control_Add::Show(int mode, int argument) {
  if (mode == kShow) model_.SetSlot(argument);
  CameraPageView::Show(mode, argument);
  if (mode == kShow) name_->setFocus();
}

void CpEvtMgr_Control_Add::Build() {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 12);
  page->setSpacing(8);

  // The rule: on or off, and its name.
  QGroupBox* ruleBox = MakeGroup(this, 0, txt::kMenuEventControl);
  auto* r = new QGridLayout(ruleBox);
  enable_[0] = Radio(ruleBox, kEnable, txt::kCamEnable);
  enable_[1] = Radio(ruleBox, kDisable, txt::kCamDisable);
  name_ = Edit(ruleBox, kName, 25, 260);
  r->addWidget(MakeLabel(ruleBox, 0, txt::kCamStatus), 0, 0);
  r->addWidget(Pair(ruleBox, enable_[0], enable_[1]), 0, 1);
  r->addWidget(MakeLabel(ruleBox, 0, txt::kRuleName), 1, 0);
  r->addWidget(name_, 1, 1, Qt::AlignLeft);
  r->setColumnStretch(1, 1);
  page->addWidget(ruleBox);

  // When: the days and the time of day.
  QGroupBox* when = MakeGroup(this, 0, txt::kRuleSchedule);
  auto* w = new QGridLayout(when);
  everyDay_ = MakeCheck(when, kEveryDay, txt::kRuleEveryDay);
  w->addWidget(everyDay_, 0, 0);
  auto* dayRow = new QHBoxLayout;
  for (int d = 0; d < 7; ++d) {
    days_[d] = MakeCheck(when, kMonday + d, txt::kMonday + static_cast<uint32_t>(d));
    dayRow->addWidget(days_[d]);
  }
  dayRow->addStretch();
  w->addLayout(dayRow, 0, 1);
  allDay_ = MakeCheck(when, kAllDay, txt::kRuleAllDay);
  w->addWidget(allDay_, 1, 0);
  auto* timeRow = new QHBoxLayout;
  static constexpr int kTimeIds[4] = {kStartHour, kStartMinute, kEndHour, kEndMinute};
  for (int i = 0; i < 4; ++i) times_[i] = Edit(when, kTimeIds[i], 2, 40);
  timeRow->addWidget(MakeLabel(when, 365, txt::kScheduleFrom));
  timeRow->addWidget(times_[0]);
  timeRow->addWidget(new QLabel(":", when));
  timeRow->addWidget(times_[1]);
  timeRow->addSpacing(16);
  timeRow->addWidget(MakeLabel(when, 369, txt::kScheduleTo));
  timeRow->addWidget(times_[2]);
  timeRow->addWidget(new QLabel(":", when));
  timeRow->addWidget(times_[3]);
  timeRow->addStretch();
  w->addLayout(timeRow, 1, 1);
  w->setColumnStretch(1, 1);
  page->addWidget(when);

  // What sets it off.
  QGroupBox* trigger = MakeGroup(this, 0, txt::kRuleTriggerType);
  auto* t = new QHBoxLayout(trigger);
  trigger_[0] = Radio(trigger, kTime, txt::kTime);
  trigger_[1] = Radio(trigger, kDetectors, txt::kRuleDetectors);
  t->addWidget(Pair(trigger, trigger_[0], trigger_[1]));
  detectorGroup_ = new QButtonGroup(trigger);
  static constexpr uint32_t kDetectorTexts[3] = {txt::kMenuMotion, txt::kMenuAudioDetection, txt::kMenuTampering};
  for (int i = 0; i < 3; ++i) {
    detectors_[i] = Radio(trigger, kMotion + i, kDetectorTexts[i]);
    detectorGroup_->addButton(detectors_[i], kDetectorValues[i]);
    t->addWidget(detectors_[i]);
  }
  t->addStretch();
  page->addWidget(trigger);

  // Whom it tells.
  QGroupBox* notify = MakeGroup(this, 0, txt::kRuleNotification);
  auto* n = new QGridLayout(notify);
  static constexpr uint32_t kNotifyTexts[3] = {txt::kRulePushMessage, txt::kMenuEmail, txt::kRuleThisClient};
  static constexpr int kNotifyIds[3] = {kPushOn, kMailOn, kClientOn};
  for (int i = 0; i < 3; ++i) {
    notify_[2 * i] = Radio(notify, kNotifyIds[i], txt::kCamEnable);
    notify_[2 * i + 1] = Radio(notify, kNotifyIds[i] + 1, txt::kCamDisable);
    n->addWidget(MakeLabel(notify, 0, kNotifyTexts[i]), 0, 2 * i);
    n->addWidget(Pair(notify, notify_[2 * i], notify_[2 * i + 1]), 0, 2 * i + 1);
  }
  page->addWidget(notify);

  // What it does and where it keeps it.
  QGroupBox* does = MakeGroup(this, 0, txt::kRuleAction);
  auto* a = new QGridLayout(does);
  action_ = MakeCombo(does, kAction);
  a->addWidget(MakeLabel(does, 0, txt::kRuleActionType), 0, 0);
  a->addWidget(action_, 0, 1, Qt::AlignLeft);
  a->addWidget(MakeLabel(does, 0, txt::kRuleStorage), 1, 0);
  auto* storageRow = new QHBoxLayout;
  storageGroup_ = new QButtonGroup(does);
  static constexpr uint32_t kStorageTexts[4] = {txt::kStorageSdCard, txt::kMenuNetworkStorage, txt::kMenuFtp,
                                                txt::kMenuEmail};
  static constexpr int kStorageIds[4] = {kSdCard, kNetworkStorage, kFtp, kEMail};
  for (int i = 0; i < 4; ++i) {
    storage_[i] = Radio(does, kStorageIds[i], kStorageTexts[i]);
    storageGroup_->addButton(storage_[i], kStorageValues[i]);
    storageRow->addWidget(storage_[i]);
  }
  storageRow->addStretch();
  a->addLayout(storageRow, 1, 1);
  a->setColumnStretch(1, 1);
  page->addWidget(does);
  page->addStretch();

  auto* buttons = new QHBoxLayout;
  QPushButton* apply = MakeButton(this, kApply, txt::kCamApply);
  QPushButton* cancel = MakeButton(this, kCancel, txt::kCamCancel);
  // Of one width in every language, so that they stay where the operator found them.
  apply->setFixedWidth(96);
  cancel->setFixedWidth(96);
  buttons->addStretch();
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  page->addLayout(buttons);

  // Tab walks the form top to bottom (the name first: the page opens with the caret in it).
  std::vector<QWidget*> chain = {enable_[0], enable_[1], name_, everyDay_};
  chain.insert(chain.end(), days_.begin(), days_.end());
  chain.push_back(allDay_);
  chain.insert(chain.end(), times_.begin(), times_.end());
  chain.insert(chain.end(), {trigger_[0], trigger_[1]});
  chain.insert(chain.end(), detectors_.begin(), detectors_.end());
  chain.insert(chain.end(), notify_.begin(), notify_.end());
  chain.push_back(action_);
  chain.insert(chain.end(), storage_.begin(), storage_.end());
  chain.insert(chain.end(), {apply, cancel});
  for (size_t i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);

  connect(enable_[0], &QRadioButton::clicked, this, [this] { model_.form.enable = true; });
  connect(enable_[1], &QRadioButton::clicked, this, [this] { model_.form.enable = false; });
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& s) { model_.form.name = s.toStdU16String(); });
  connect(everyDay_, &QCheckBox::clicked, this, [this](bool on) { model_.SetEveryDay(on); });
  for (int d = 0; d < 7; ++d)
    connect(days_[d], &QCheckBox::clicked, this, [this, d](bool on) { model_.form.days[d] = on; });
  connect(allDay_, &QCheckBox::clicked, this, [this](bool on) { model_.SetAllDay(on); });
  for (int i = 0; i < 4; ++i)
    connect(times_[i], &QLineEdit::textEdited, this,
            [this, i](const QString& s) { model_.form.times[i] = s.toStdU16String(); });
  connect(trigger_[0], &QRadioButton::clicked, this, [this] { model_.SetTimeTrigger(true); });
  connect(trigger_[1], &QRadioButton::clicked, this, [this] { model_.SetTimeTrigger(false); });
  connect(detectorGroup_, &QButtonGroup::idClicked, this, [this](int id) { model_.form.detector = id; });
  for (int i = 0; i < 3; ++i) {
    const int32_t bit = kNotifyBits[i];
    connect(notify_[2 * i], &QRadioButton::clicked, this, [this, bit] { model_.form.notification |= bit; });
    connect(notify_[2 * i + 1], &QRadioButton::clicked, this, [this, bit] { model_.form.notification &= ~bit; });
  }
  connect(action_, &QComboBox::activated, this, [this] { model_.SetAction(SelectedValue(action_)); });
  connect(storageGroup_, &QButtonGroup::idClicked, this, [this](int id) { model_.ChooseStorage(id); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { model_.Cancel(); });
}

void CpEvtMgr_Control_Add::Refresh() {
  const RuleEditorModel::Form& f = model_.form;
  const RuleEditorModel::Enabled& e = model_.enabled();
  // Exclusive groups cannot show "none chosen" while exclusive.
  auto choose = [](QButtonGroup* group, QAbstractButton* chosen) {
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(b == chosen);
    group->setExclusive(true);
  };
  enable_[f.enable ? 0 : 1]->setChecked(true);
  name_->setText(QString::fromStdU16String(f.name));
  everyDay_->setChecked(f.everyDay);
  everyDay_->setEnabled(e.everyDay);
  for (int d = 0; d < 7; ++d) {
    days_[d]->setChecked(f.days[d]);
    days_[d]->setEnabled(e.days);
  }
  allDay_->setChecked(f.allDay);
  for (int i = 0; i < 4; ++i) {
    times_[i]->setText(QString::fromStdU16String(f.times[i]));
    times_[i]->setEnabled(e.times);
  }
  trigger_[f.timeTrigger ? 0 : 1]->setChecked(true);
  for (QRadioButton* b : trigger_) b->setEnabled(e.triggerKinds);
  choose(detectorGroup_, detectorGroup_->button(f.detector));
  for (int i = 0; i < 3; ++i) detectors_[i]->setEnabled(e.detectors[i]);
  for (int i = 0; i < 3; ++i) {
    notify_[(f.notification & kNotifyBits[i]) ? 2 * i : 2 * i + 1]->setChecked(true);
    notify_[2 * i]->setEnabled(e.notification);
    notify_[2 * i + 1]->setEnabled(e.notification);
  }
  {
    const QSignalBlocker quiet(action_);
    FillChoices(action_, model_.actions());
    action_->setCurrentIndex(action_->findData(f.action));
    action_->setEnabled(e.action);
  }
  choose(storageGroup_, storageGroup_->button(f.storage));
  for (int i = 0; i < 4; ++i) storage_[i]->setEnabled(e.storage[i]);
}

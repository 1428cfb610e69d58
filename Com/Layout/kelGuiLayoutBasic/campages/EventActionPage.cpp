#include "Com/Layout/kelGuiLayoutBasic/campages/EventActionPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "res/text_ids.h"

using namespace campages;

CpEvtMgr_Action::CpEvtMgr_Action(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QVBoxLayout* page = MakePageLayout(this);
  page->setSpacing(12);

  static constexpr int kIds[EventActionModel::kLists] = {kBufferDuration, kSnapshotDuration, kStreamType,
                                                         kVideoLength,    kPreEventBuffer,   kRecordDuration};
  static constexpr uint32_t kLabels[EventActionModel::kLists] = {
      txt::kActBufferDuration, txt::kActSnapshotDuration, txt::kActStreamType,
      txt::kActVideoLength,    txt::kActPreEventBuffer,   txt::kActRecordDuration};
  for (int i = 0; i < EventActionModel::kLists; ++i) {
    lists_[i] = MakeCombo(this, kIds[i]);
    lists_[i]->setMinimumWidth(220);
    connect(lists_[i], &QComboBox::activated, this, [this, i](int position) { model_.Select(i, position); });
  }
  // A group of label and list rows.
  auto group = [this](uint32_t title, std::initializer_list<int> lists, bool format) {
    QGroupBox* box = MakeGroup(this, 0, title);
    auto* g = new QGridLayout(box);
    g->setColumnMinimumWidth(0, 280);
    g->setColumnStretch(1, 1);
    int row = 0;
    for (int i : lists) {
      g->addWidget(MakeLabel(box, kIds[i] - 1, kLabels[i]), row, 0);
      lists_[i]->setParent(box);
      g->addWidget(lists_[i], row++, 1, Qt::AlignLeft);
    }
    if (format) {
      g->addWidget(MakeLabel(box, 548, txt::kActVideoFormat), row, 0);
      g->addWidget(MakeLabel(box, 549, txt::kActAviFormat), row, 1);
    }
    return box;
  };
  page->addWidget(group(txt::kMenuEventAction,
                        {EventActionModel::kBufferDuration, EventActionModel::kSnapshotDuration,
                         EventActionModel::kStreamId},
                        true));
  page->addWidget(group(txt::kTime, {EventActionModel::kVideoLength}, false));
  page->addWidget(group(txt::kRuleDetectors, {EventActionModel::kPreEventBuffer, EventActionModel::kRecordDuration},
                        false));
  QPushButton* apply = AddApplyRow(this, page, kApply, kCancel);
  apply->setFixedWidth(96);
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpEvtMgr_Action::Refresh() {
  for (int i = 0; i < EventActionModel::kLists; ++i) {
    const QSignalBlocker quiet(lists_[i]);
    lists_[i]->clear();
    for (int p = 0; p < static_cast<int>(EventActionModel::Choices(i).size()); ++p)
      lists_[i]->addItem(QString::fromStdU16String(model_.ChoiceText(i, p)));
    lists_[i]->setPlaceholderText(QString::fromStdU16String(model_.CameraValueText(i)));
    lists_[i]->setCurrentIndex(model_.Selected(i));
  }
}

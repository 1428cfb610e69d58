#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/campages/EventRules.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/plain_text.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

using namespace campages;

namespace {
enum Column : int { kSwitch, kName, kSchedule, kTrigger, kAction, kStorage, kButtons, kColumns };
constexpr int kButtonWidth = 60;
constexpr int kHeadingHeight = 36;
constexpr int kRowHeight = 40;

QLabel* Cell(QWidget* parent, const std::u16string& text, int width) {
  auto* l = new QLabel(parent);
  gui::SetPlainText(l, QString::fromStdU16String(text));
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  // Fixed columns: the rows line up under their headings whatever the language.
  if (width > 0) l->setFixedWidth(width);
  return l;
}
}  // namespace

CpEvtMgr_Control::CpEvtMgr_Control(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  if (auto* window = dynamic_cast<CdCameraDetails*>(&host))
    model_.navigate = [window](uint32_t item, int argument) { window->SelectPage(item, argument, false); };
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 12);
  QGroupBox* box = MakeGroup(this, 0, txt::kMenuEventControl);
  auto* inner = new QVBoxLayout(box);
  scroll_ = new QScrollArea(box);
  scroll_->setObjectName(DlgItemName(kList));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  inner->addWidget(scroll_);
  // The list moves ten pixels a step; every move leaves one line in the trace, so a report of a
  // list that jumps can be read back step by step.
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setSingleStep(10);
  connect(bar, &QScrollBar::valueChanged, this, [this](int pos) {
    TRELO_TRACE(trace::kDebug, "rules list scrolled: pos = %d, prePos = %d, dy = %d", pos, scrollPos_,
                scrollPos_ - pos);
    scrollPos_ = pos;
  });
  page->addWidget(box, 1);

  auto* buttons = new QHBoxLayout;
  QPushButton* add = MakeButton(this, kAdd, txt::kRuleAdd);
  add->setFixedWidth(96);
  buttons->addWidget(add);
  buttons->addStretch();
  page->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { model_.Add(); });
}

void CpEvtMgr_Control::Refresh() {
  // The old rows go once the click that may have led here has been handled.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  rows_ = new QWidget;
  auto* g = new QGridLayout(rows_);
  g->setContentsMargins(4, 4, 4, 4);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(8);
  static constexpr uint32_t kHeadings[kColumns] = {txt::kCamEnable,   txt::kRuleName,    txt::kRuleSchedule,
                                                   txt::kRuleTriggerType, txt::kRuleActionType, txt::kRuleStorage,
                                                   txt::kRuleAction};
  static constexpr int kWidths[kColumns] = {44, 100, 160, 96, 80, 96, 126};
  for (int c = 0; c < kColumns; ++c) {
    QLabel* h = MakeLabel(rows_, 351 + c, kHeadings[c]);
    h->setAlignment(Qt::AlignCenter);
    h->setWordWrap(true);
    if (c != kSchedule) h->setFixedWidth(kWidths[c]);
    QFont bold = h->font();
    bold.setBold(true);
    h->setFont(bold);
    g->addWidget(h, 0, c);
    g->setColumnMinimumWidth(c, kWidths[c]);
  }
  g->setColumnStretch(kSchedule, 1);
  // Rows of one height in every language (a caption on two lines included).
  g->setRowMinimumHeight(0, kHeadingHeight);
  int row = 1;
  for (int k = 0; k < static_cast<int>(model_.Rows().size()); ++k, ++row) {
    const int slot = model_.Rows()[k];
    const ProfileEntry& rule = model_.Table()[slot];
    auto* line = new QFrame(rows_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    g->addWidget(line, row++, 0, 1, kColumns);
    g->setRowMinimumHeight(row, kRowHeight);

    auto* on = new QCheckBox(rows_);
    on->setObjectName(QString("enable%1").arg(k));
    on->setChecked(rule.enable == 1);
    // The box shows the camera's state: it changes once the camera took the switch.
    connect(on, &QCheckBox::clicked, this, [this, on, slot](bool checked) {
      on->setChecked(!checked);
      model_.SetEnabled(slot, checked);
    });
    g->addWidget(on, row, kSwitch, Qt::AlignCenter);
    g->addWidget(Cell(rows_, evrules::RuleName(rule), kWidths[kName]), row, kName);
    g->addWidget(Cell(rows_, evrules::ScheduleText(rule), 0), row, kSchedule);
    g->addWidget(Cell(rows_, evrules::TriggerName(rule.trigger), kWidths[kTrigger]), row, kTrigger);
    g->addWidget(Cell(rows_, evrules::ActionName(rule.actionType), kWidths[kAction]), row, kAction);
    g->addWidget(Cell(rows_, evrules::StorageName(rule.storage), kWidths[kStorage]), row, kStorage);

    auto* actions = new QWidget(rows_);
    auto* h = new QHBoxLayout(actions);
    h->setContentsMargins(0, 0, 0, 0);
    if (!model_.Predefined(slot)) {
      auto* del = new QPushButton(QStr(txt::kDelete), actions);
      del->setObjectName(QString("delete%1").arg(k));
      del->setAutoDefault(false);
      del->setFixedWidth(kButtonWidth);
      connect(del, &QPushButton::clicked, this, [this, slot] { model_.Delete(slot); });
      h->addWidget(del);
    }
    auto* edit = new QPushButton(QStr(txt::kEdit), actions);
    edit->setObjectName(QString("edit%1").arg(k));
    edit->setAutoDefault(false);
    edit->setFixedWidth(kButtonWidth);
    connect(edit, &QPushButton::clicked, this, [this, slot] { model_.Edit(slot); });
    h->addWidget(edit);
    h->addStretch();
    actions->setFixedWidth(kWidths[kButtons]);
    g->addWidget(actions, row, kButtons);
  }
  g->setRowStretch(row, 1);
  scroll_->setWidget(rows_);
}

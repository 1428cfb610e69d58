#include "Com/Layout/kelGuiLayoutBasic/core/windows/MultiScreenDlg.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PictureDialog.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace {
constexpr int kStripTicks = 30;
constexpr int kAppLive = 0;
constexpr int kAppEmap = 301;

uint32_t AppNameId(int32_t app) {
  if (app == kAppLive) return 5024;
  if (app == kAppEmap) return 101;
  return 0;
}
}  // namespace

std::vector<MonitorRow> ReadMonitorRows(CMonitorMgr* monitors) {
  std::vector<MonitorRow> stored;
  if (monitors) {
    monitors->Refresh();
    for (int32_t i = 0; i < monitors->GetMultiMonitorRowCount(); ++i) {
      const MultiMonitorRow* r = monitors->GetMultiMonitorRowAt(i);
      stored.push_back(MonitorRow{r->iInd, r->application, r->monitor > 0 ? r->monitor : 1});
    }
  }
  std::vector<MonitorRow> rows;
  bool hasLive = false;
  for (const MonitorRow& r : stored) hasLive = hasLive || r.app == kAppLive;
  // The live view always stays on the main monitor; its row is shown even when none is stored.
  if (!hasLive) rows.push_back(MonitorRow{0, kAppLive, 1});
  rows.insert(rows.end(), stored.begin(), stored.end());
  return rows;
}

int CdMultiScreen::MonitorCount() const {
  return base_ ? std::max<int>(1, base_->Monitors().GetMonitorCount()) : 1;
}

CdMultiScreen::CdMultiScreen(layout::IShell* base, QWidget* owner)
    : CkaGuiWindow<QWidget>(this, owner ? owner->window() : nullptr), base_(base), owner_(owner) {
  setObjectName(QStringLiteral("CdMultiScreen"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setWindowTitle(LoadResString(txt::kMultiScreen));
  const QSize size(gui::DluToPixelsX(312), gui::DluToPixelsY(162) + 24);
  setFixedSize(size);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect full = s->availableGeometry();
    move(full.x() + (full.width() - size.width()) / 2, full.y() + (full.height() - size.height()) / 2);
  }

  list_ = new QTreeWidget(this);
  list_->setObjectName(DlgItemName(202));
  list_->setColumnCount(2);
  list_->setHeaderLabels({LoadResString(txt::kApplication), LoadResString(txt::kMonitor)});
  list_->setRootIsDecorated(false);
  list_->setGeometry(gui::DluToPixelsX(7), 48, gui::DluToPixelsX(298), gui::DluToPixelsY(109) - 16);
  list_->header()->setSectionResizeMode(QHeaderView::Stretch);
  list_->setCursor(Qt::PointingHandCursor);
  // The report list's dark rows, each tall enough for the monitor choice that opens over it.
  ApplyReportListLook(list_);
  list_->setStyleSheet(list_->styleSheet() + QStringLiteral(" QTreeView::item { padding: 0 6px; }"));
  QObject::connect(list_, &QTreeWidget::itemClicked, this,
                   [this](QTreeWidgetItem* item, int) { ClickRow(list_->indexOfTopLevelItem(item)); });

  choice_ = new QComboBox(this);
  choice_->setObjectName(DlgItemName(232));
  choice_->hide();
  choiceWheel_.SubclassWindow(choice_);
  QObject::connect(choice_, &QComboBox::activated, this, [this](int s) { ChooseMonitor(s); });

  auto* placeholder = new QLabel(this);
  placeholder->setObjectName(DlgItemName(210));
  strip_ = new CQuietMsger(0xC0C0C0, 0x808080, 0x000000, this);
  strip_->Attach(placeholder);
  strip_->setGeometry(1, height() - 37, width() - 2, 36);
  hide();
}

void CdMultiScreen::Fill() {
  choice_->clear();
  rows_ = ReadMonitorRows(base_ ? &base_->Monitors() : nullptr);
  const QString format = LoadResString(txt::kMonitorNumber);
  for (int i = 1; i <= MonitorCount(); ++i) choice_->addItem(QString(format).replace(QStringLiteral("%d"), QString::number(i)));
  choice_->setCurrentIndex(0);
  list_->clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const uint32_t name = AppNameId(rows_[i].app);
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, name ? LoadResString(name) : QString());
    item->setText(1, MonitorText(rows_[i], i == 0));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
}

QString CdMultiScreen::MonitorText(const MonitorRow& row, bool primary) const {
  if (primary) return LoadResString(txt::kMainMonitor);
  return LoadResString(txt::kMonitorNumber).replace(QStringLiteral("%d"), QString::number(row.monitor));
}

void CdMultiScreen::Show(bool show, int32_t, int32_t toolButton) {
  toolButton_ = toolButton;
  ResetPrimaryObject();
  if (!show) {
    Close();
    return;
  }
  Fill();
  edited_ = -1;
  // Modal: the owner takes no input while the choice is open.
  setWindowModality(Qt::ApplicationModal);
  setVisible(true);
  raise();
  activateWindow();
}

void CdMultiScreen::Close() {
  choice_->hide();
  edited_ = -1;
  hide();
  if (toolButton_) {
    if (onClosed) onClosed(toolButton_);
    toolButton_ = 0;
  }
}

void CdMultiScreen::ClickRow(int r) {
  strip_->ShowText(u"", 0, kStripTicks);
  if (r < 0 || r >= static_cast<int>(rows_.size())) {
    choice_->hide();
    edited_ = -1;
    return;
  }
  if (r == 0) {
    choice_->hide();
    edited_ = -1;
    strip_->ShowStringId(txt::kItemNotEditable, 0, kStripTicks);
    return;
  }
  edited_ = r;
  QTreeWidgetItem* item = list_->topLevelItem(r);
  const QRect cell = list_->visualItemRect(item);
  const int w0 = list_->columnWidth(0);
  const QPoint origin = list_->viewport()->mapTo(this, QPoint(0, 0));
  choice_->setGeometry(origin.x() + cell.left() + w0 + 2, origin.y() + cell.top() + 1, cell.width() - w0 - 3,
                       std::max(cell.height() - 2, 24));
  choice_->setCurrentIndex(0);
  choice_->show();
  choice_->raise();
}

void CdMultiScreen::ChooseMonitor(int s) {
  if (edited_ < 1 || edited_ >= static_cast<int>(rows_.size()) || s < 0) return;
  MonitorRow& row = rows_[static_cast<size_t>(edited_)];
  MultiMonitorRow* held = base_ ? base_->Monitors().FindMultiMonitorRow(row.index) : nullptr;
  // A row the manager no longer holds, or a failed write: nothing changes, the choice stays.
  if (!held) return;
  if (s + 1 != held->monitor) {
    CDbSqlite_MultiMonitor table;
    if (table.SetMonitor(s + 1, row.index) != 1) return;
    held->monitor = s + 1;
  }
  row.monitor = s + 1;
  choice_->hide();
  list_->topLevelItem(edited_)->setText(1, choice_->itemText(s));
  edited_ = -1;
}

void CdMultiScreen::OnGuiObjEvent(int32_t id, int32_t, LPARAM) {
  if (id == 103) Close();
}

void CdMultiScreen::paintEvent(QPaintEvent* e) {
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
void CdMultiScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CdMultiScreen::mouseMoveEvent(QMouseEvent* e) {
  choice_->hide();
  CkaGuiWindow<QWidget>::mouseMoveEvent(e);
}

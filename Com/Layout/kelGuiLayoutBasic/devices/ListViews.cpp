#include "Com/Layout/kelGuiLayoutBasic/devices/ListViews.h"

#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"

#include <algorithm>

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {

using layout::Text;

template <size_t N>
QString Field(const char16_t (&f)[N]) {
  return QString::fromUtf16(f, static_cast<qsizetype>(text::U16Length(f, N)));
}

QTreeWidgetItem* Row(QTreeWidget* list, int row) {
  return list && row >= 0 && row < list->topLevelItemCount() ? list->topLevelItem(row) : nullptr;
}

// A row's own user record, freed with the row.
struct OwnedUser {
  UserRecord user;
};
constexpr int kUserRole = Qt::UserRole + 1;

}  // namespace

Q_DECLARE_METATYPE(std::shared_ptr<OwnedUser>)

int AppendListRow(QTreeWidget* list, const QString& text, intptr_t data) {
  if (!list) return -1;
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data >= 0 ? data : 0));
  list->addTopLevelItem(item);
  return list->topLevelItemCount() - 1;
}

void SetListRowText(QTreeWidget* list, int row, const QString& text, intptr_t data) {
  QTreeWidgetItem* item = Row(list, row);
  if (!item) return;
  item->setText(0, text);
  if (data != -1) item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
}

void SelectListRow(QTreeWidget* list, int row) {
  if (!list) return;
  QTreeWidgetItem* now = list->currentItem();
  QTreeWidgetItem* next = Row(list, row);
  if (now && now == next && now->isSelected()) return;
  list->clearSelection();
  if (!next) {
    list->setCurrentItem(nullptr);
    return;
  }
  list->setCurrentItem(next);
  next->setSelected(true);
}

bool IsDefaultGroupRow(QTreeWidget* list, int row) { return GetListRowDataSafe(list, row) == 1; }

intptr_t GetListRowDataSafe(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  return item ? static_cast<intptr_t>(item->data(0, Qt::UserRole).toLongLong()) : 0;
}

QString GetListRowText(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  return item ? item->text(0).left(260) : QString();
}

bool ListContainsText(QTreeWidget* list, const QString& text, int skipRow) {
  if (!list) return false;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (i != skipRow && list->topLevelItem(i)->text(0).compare(text, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- the lists

bool CListViewBase::Attach(QWidget* owner, int id, const QStringList& headers) {
  list_ = qobject_cast<QTreeWidget*>(FindDlgItem(owner, id));
  if (!list_) return false;
  list_->setColumnCount(static_cast<int>(headers.size()));
  list_->setHeaderLabels(headers);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setStretchLastSection(false);
  ApplyReportListLook(list_);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  return true;
}

int CListViewBase::UsableWidth() const {
  return std::max(0, list_->width() - list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4);
}

bool CLcDevGroup::Init(QWidget* owner, int id) {
  if (!Attach(owner, id, {Text(txt::kName)})) return false;
  list_->setColumnWidth(0, UsableWidth());
  return true;
}

bool CLcDevice::Init(QWidget* owner, int id) {
  if (!Attach(owner, id, {Text(txt::kName), Text(txt::kIpAddress), Text(txt::kModel)})) return false;
  const int t = UsableWidth() / 3;
  for (int c = 0; c < 3; ++c) list_->setColumnWidth(c, t);
  return true;
}

int CLcDevice::AddDeviceRow(const QString& name, const QString& address, const QString& port, const QString& model) {
  const int row = AppendListRow(list_, name, -1);
  if (row >= 0) SetDeviceRow(row, name, address, port, model);
  return row;
}

void CLcDevice::SetDeviceRow(int row, const QString& name, const QString& address, const QString& port,
                             const QString& model) {
  QTreeWidgetItem* item = Row(list_, row);
  if (!item) return;
  item->setText(0, name);
  item->setText(1, QStringLiteral("%1 [%2]").arg(address, port));
  item->setText(2, model);
}

bool CLcUserAccount::Init(QWidget* owner, int id) {
  if (!Attach(owner, id, {Text(txt::kUsername), Text(txt::kUserGroup)})) return false;
  const int t = UsableWidth() / 3;
  list_->setColumnWidth(0, 2 * t);
  list_->setColumnWidth(1, t);
  return true;
}

int CLcUserAccount::AddUserRow(const UserRecord& user, const QString* groupText) {
  const int row = AppendListRow(list_, Field(user.sName), -1);
  if (row < 0) return row;
  QTreeWidgetItem* item = list_->topLevelItem(row);
  item->setText(1, groupText ? *groupText : Field(user.sGroupName));
  auto owned = std::make_shared<OwnedUser>();
  owned->user = user;
  item->setData(0, kUserRole, QVariant::fromValue(owned));
  return row;
}

void CLcUserAccount::UpdateUserRow(int row, const QString* column1, const QString* column0) {
  QTreeWidgetItem* item = Row(list_, row);
  if (!item) return;
  if (column1) item->setText(1, *column1);
  if (column0) item->setText(0, *column0);
}

const UserRecord* CLcUserAccount::RowUser(int row) const {
  QTreeWidgetItem* item = Row(list_, row);
  if (!item) return nullptr;
  auto owned = item->data(0, kUserRole).value<std::shared_ptr<OwnedUser>>();
  return owned ? &owned->user : nullptr;
}

int32_t CLcUserAccount::RemoveRow(int row) {
  const UserRecord* user = RowUser(row);
  if (!user) return 0;
  const int32_t id = user->iInd;
  delete list_->takeTopLevelItem(row);
  return id;
}

bool CLcUserAccount::ListContainsUserName(const QString& name, int skipRow) const {
  for (int i = 0; list_ && i < list_->topLevelItemCount(); ++i) {
    const UserRecord* u = i == skipRow ? nullptr : RowUser(i);
    if (u && Field(u->sName).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool CLcMultiMonitor::Init(QWidget* owner, int id) {
  if (!Attach(owner, id, {Text(txt::kApplication), Text(txt::kMonitor)})) return false;
  const int t = UsableWidth() / 2;
  list_->setColumnWidth(0, t);
  list_->setColumnWidth(1, t);
  return true;
}

int CLcMultiMonitor::AddMonitorRow(const MonitorRow& m) {
  const int row = AppendListRow(list_, m.application, m.id);
  if (row < 0) return row;
  QString monitor = m.main ? Text(txt::kMainMonitor) : Text(txt::kMonitorNumber);
  if (!m.main) monitor.replace(QLatin1String("%d"), QString::number(m.monitor));
  list_->topLevelItem(row)->setText(1, monitor);
  return row;
}

bool CLcLog::Init(QWidget* owner, int id) {
  if (!Attach(owner, id,
              {Text(txt::kTime), Text(txt::kType), Text(txt::kEvent), Text(txt::kChannel), Text(txt::kApplication),
               Text(txt::kIpAddress), Text(txt::kUsername)}))
    return false;
  const int u = list_->width() / 28;
  const int widths[] = {5 * u, 2 * u + 20, 8 * u, 2 * u + 4, 4 * u, 3 * u + 10, 3 * u + 6};
  for (int c = 0; c < 7; ++c) list_->setColumnWidth(c, widths[c]);
  list_->headerItem()->setTextAlignment(3, Qt::AlignCenter);
  // How many rows fit: a probe row's place and height.
  const int probe = AppendListRow(list_, QStringLiteral("   "), -1);
  const QRect r = list_->visualItemRect(list_->topLevelItem(probe));
  delete list_->takeTopLevelItem(probe);
  pageSize_ = r.height() > 0 ? (list_->viewport()->height() - r.top()) / r.height() : 0;
  return true;
}

int CLcLog::AddLogRow(const LogRecord& record, int32_t id, const QString& typeName, int position) {
  if (!list_) return -1;
  auto* item = new QTreeWidgetItem;
  item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(id));
  item->setText(0, Field(record.sTime));
  item->setText(1, typeName);
  item->setText(2, Field(record.sEvent));
  if (record.iChl > 0) item->setText(3, QString::number(record.iChl));
  item->setTextAlignment(3, Qt::AlignCenter);
  if (record.sApp[0]) item->setText(4, Field(record.sApp));
  if (record.sIp[0]) item->setText(5, Field(record.sIp));
  if (record.sUser[0]) item->setText(6, Field(record.sUser));
  position = std::clamp(position, 0, list_->topLevelItemCount());
  list_->insertTopLevelItem(position, item);
  return position;
}

#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceListDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {

QString Field(const char16_t* field, size_t capacity) {
  return QString::fromUtf16(field, static_cast<qsizetype>(text::U16Length(field, capacity)));
}

using layout::Text;

}  // namespace

// ---------------------------------------------------------------- the list

uint32_t CLcDeviceList::Ipv4Key(const QString& text) {
  QString address = text.trimmed();
  const qsizetype bracket = address.indexOf(QLatin1String(" ["));
  if (bracket >= 0) address = address.left(bracket);
  const QStringList parts = address.split(QLatin1Char('.'));
  if (parts.size() != 4) return 0;
  uint32_t key = 0;
  for (const QString& p : parts) {
    bool ok = false;
    const uint v = p.toUInt(&ok, 10);
    if (!ok || v > 255) return 0;
    key = (key << 8) | v;
  }
  return key;
}

QString CLcDeviceList::NameText(const FoundDeviceRecord& r) {
  return (r.known ? QStringLiteral("* ") : QStringLiteral("   ")) + Field(r.friendlyName, 128);
}

bool CLcDeviceList::Init(QWidget* dialog, int id, CkaDevSearchBase* search, bool fill) {
  list_ = qobject_cast<QTreeWidget*>(FindDlgItem(dialog, id));
  if (!list_) return false;
  search_ = search;
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels({Text(txt::kName), Text(txt::kModel), Text(txt::kIpAddress), Text(txt::kDescription)});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSortingEnabled(false);   // rows go in at their sorted place
  list_->setAlternatingRowColors(false);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  ApplyReportListLook(list_);
  QHeaderView* header = list_->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setStretchLastSection(false);
  header->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  connect(header, &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
  LayoutColumns();
  if (fill) Fill();
  return true;
}

void CLcDeviceList::LayoutColumns() {
  if (!list_) return;
  const int scroll = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int u = std::max(20, (list_->width() - scroll - 4) / 6);
  list_->setColumnWidth(0, u + 24);
  list_->setColumnWidth(1, std::max(10, u - 24));
  // An address with its port is never cut: its column takes what it needs from the description's.
  int needed = list_->header()->fontMetrics().horizontalAdvance(list_->headerItem()->text(2)) + 24;
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    needed = std::max(needed, list_->fontMetrics().horizontalAdvance(list_->topLevelItem(i)->text(2)) + 16);
  const int address = std::max(u, needed);
  list_->setColumnWidth(2, address);
  list_->setColumnWidth(3, std::max(u, 3 * u - (address - u)));
}

void CLcDeviceList::Fill() {
  if (!list_) return;
  list_->clear();
  if (!search_) return;
  for (const FoundDeviceRecord* r = search_->Next(true); r; r = search_->Next(false)) Insert(*r);
  LayoutColumns();
}

void CLcDeviceList::OnColumnClick(int column) {
  if (column < 0 || column >= kColumns) return;
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = true;
  }
  list_->header()->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  Fill();
}

QString CLcDeviceList::RowText(int row) const {
  const QString t = list_->topLevelItem(row)->text(sortColumn_);
  if (sortColumn_ != 0) return t;
  qsizetype i = 0;
  while (i < t.size() && (t[i] == QLatin1Char(' ') || t[i] == QLatin1Char('*'))) ++i;
  return t.mid(i);
}

void CLcDeviceList::Insert(const FoundDeviceRecord& r) {
  const QString host = Field(r.host, 128);
  const QStringList cells = {NameText(r), Field(r.modelName, 128),
                             QStringLiteral("%1 [%2]").arg(host).arg(r.port), Field(r.description, 128)};
  auto* item = new QTreeWidgetItem(cells);
  item->setData(0, Qt::UserRole, r.id);
  const int rows = list_->topLevelItemCount();
  int at = rows;
  if (rows > 0) {
    // The first row whose key is >= the new one (ascending) or < it (descending).
    auto goesBefore = [&](int row) -> bool {
      if (sortColumn_ == 2) {
        const uint32_t mine = Ipv4Key(host), theirs = Ipv4Key(RowText(row));
        return ascending_ ? theirs >= mine : theirs < mine;
      }
      const QString mine = sortColumn_ == 0 ? Field(r.friendlyName, 128)
                           : sortColumn_ == 1 ? cells[1]
                                              : cells[3];
      const int c = RowText(row).compare(mine, Qt::CaseSensitive);
      return ascending_ ? c >= 0 : c < 0;
    };
    if (sortColumn_ == 2 && Ipv4Key(host) == 0) {
      at = rows;   // an address that is not a dotted one goes last
    } else {
      int lo = 0, hi = rows;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (goesBefore(mid)) hi = mid;
        else lo = mid + 1;
      }
      at = lo;
    }
  }
  list_->insertTopLevelItem(at, item);
}

// ---------------------------------------------------------------- the dialog

CdDeviceList::CdDeviceList(CkaDevSearchBase* search, QWidget* caller, FoundDeviceRecord* buffer)
    : gui::Dialog(caller, gui::Dialog::Escape::Reject), search_(search), buffer_(buffer) {
  if (buffer_) *buffer_ = FoundDeviceRecord{};
  setObjectName(QStringLiteral("CdDeviceList"));
  setWindowTitle(Text(txt::kCameraList));
  resize(660, 430);
  setMinimumSize(520, 320);

  auto* group = new QGroupBox(Text(txt::kCameraList), this);
  group->setObjectName(DlgItemName(kGroupId));
  auto* list = new QTreeWidget(this);
  list->setObjectName(DlgItemName(kListId));
  const DialogButtons buttons = AddPictureButtons(this, ok_, pic::kOkButton, cancel_);
  QPushButton* ok = buttons.ok;
  QPushButton* cancel = buttons.cancel;
  strip_ = AddNoticeStrip(this, kStripId);
  Place();
  list_.Init(this, kListId, search_, true);
  shown_ = search_ ? search_->Generation() : 0;
  state_ = new QLabel(list->viewport());
  state_->setObjectName(QStringLiteral("searchState"));
  state_->setAlignment(Qt::AlignCenter);
  state_->setWordWrap(true);
  state_->setStyleSheet(QStringLiteral("color: %1;").arg(gui::theme::Css(gui::theme::kTextDim)));
  ShowSearchState();
  refresh_.setInterval(500);
  connect(&refresh_, &QTimer::timeout, this, [this] { Refresh(); });
  refresh_.start();

  connect(list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    clickedRow_ = list_.List()->indexOfTopLevelItem(item);
    clickedId_ = item->data(0, Qt::UserRole).toInt();
  });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    clickedRow_ = list_.List()->indexOfTopLevelItem(item);
    clickedId_ = item->data(0, Qt::UserRole).toInt();
    Take();
  });
  // A click outside the rows forgets the pick.
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (list_.List()->selectedItems().isEmpty()) clickedRow_ = clickedId_ = -1;
  });
  connect(ok, &QPushButton::clicked, this, [this] { Take(); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

CdDeviceList::~CdDeviceList() = default;

int CdDeviceList::Run() {
  const int r = gui::ExecDialog(this);
  return r == IDOK ? IDOK : IDCANCEL;
}

QString CdDeviceList::SearchedInterfaces() {
  QStringList names;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto flags = i.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& a : i.addressEntries())
      if (a.ip().protocol() == QAbstractSocket::IPv4Protocol)
        names << QStringLiteral("%1 (%2)").arg(i.humanReadableName(), a.ip().toString());
  }
  return names.join(QStringLiteral(", "));
}

QString CdDeviceList::SearchState() const {
  if (list_.List() && list_.List()->topLevelItemCount() > 0) return QString();
  if (search_ && search_->Searching()) return Text(txt::kSearchingCameras);
  const QString interfaces = SearchedInterfaces();
  if (interfaces.isEmpty()) return Text(txt::kNoNetworkToSearch);
  return Text(txt::kNoCameraAnswered).replace(QStringLiteral("%s"), interfaces);
}

void CdDeviceList::ShowSearchState() {
  if (!state_) return;
  const QString text = SearchState();
  if (state_->text() != text) state_->setText(text);
  state_->setGeometry(state_->parentWidget()->rect().adjusted(12, 12, -12, -12));
  state_->setVisible(!text.isEmpty());
}

void CdDeviceList::Refresh() {
  ShowSearchState();
  if (!search_ || search_->Generation() == shown_) return;
  const int keep = clickedId_;
  list_.Fill();
  shown_ = search_->Generation();
  clickedRow_ = clickedId_ = -1;
  QTreeWidget* list = list_.List();
  for (int i = 0; keep >= 0 && i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toInt() != keep) continue;
    item->setSelected(true);
    clickedRow_ = i;
    clickedId_ = keep;
  }
  ShowSearchState();
}

void CdDeviceList::Take() {
  const FoundDeviceRecord* r = clickedId_ >= 0 && search_ ? search_->FindById(clickedId_) : nullptr;
  if (clickedRow_ < 0 || !r) {
    strip_->ShowStringId(txt::kSelectCamera, 0, 30);
    return;
  }
  if (buffer_) *buffer_ = *r;
  done(IDOK);
}

void CdDeviceList::Place() {
  const float dx = logicalDpiX() / 96.0f, dy = logicalDpiY() / 96.0f;
  const int margin = 12, stripH = 36;
  QWidget* ok = FindDlgItem(this, IDOK);
  QWidget* cancel = FindDlgItem(this, IDCANCEL);
  const int buttonH = ok ? ok->height() : 32;
  const int listBottom = height() - stripH - static_cast<int>(30 * dy) - buttonH - margin;
  FindDlgItem(this, kGroupId)->setGeometry(margin, margin, width() - 2 * margin, listBottom - margin + 8);
  FindDlgItem(this, kListId)->setGeometry(margin + 10, margin + 24, width() - 2 * margin - 20, listBottom - margin - 30);
  // The buttons at 200 and 400 of a 600-wide row, centred in the dialog as it grows.
  const int row = std::max(0, (width() - static_cast<int>(600 * dx)) / 2);
  const int buttonsY = listBottom + static_cast<int>(30 * dy) / 2;
  if (ok) ok->move(row + static_cast<int>(200 * dx) - ok->width() / 2, buttonsY);
  if (cancel) cancel->move(row + static_cast<int>(400 * dx) - cancel->width() / 2, buttonsY);
  if (strip_) strip_->setGeometry(0, height() - stripH, width(), stripH);
  list_.LayoutColumns();
}

void CdDeviceList::resizeEvent(QResizeEvent* e) {
  gui::Dialog::resizeEvent(e);
  if (FindDlgItem(this, kListId)) Place();
  ShowSearchState();
}

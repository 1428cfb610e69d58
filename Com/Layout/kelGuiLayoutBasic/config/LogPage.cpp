#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"

#include <QHeaderView>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace {

constexpr char16_t kListenerName[] = u"kelGuiLayoutBasic::CpConfigLog";
constexpr int32_t kKindRecording = 2000;
constexpr int32_t kKindEvent = 3000;
constexpr int32_t kKindServices = 4000;
constexpr int32_t kLocalSource = txt::kLocal;
constexpr int kBusyMs = 10000;
// A live entry the writer has not stored yet is looked for again, a few times.
constexpr int kNewEntryTries = 5;

constexpr int kPreloaded[] = {
    txt::kLocal, txt::kLogUserLogin, txt::kLogMotionEvent, txt::kLogAudioEvent, txt::kLogTamperingEvent,
    txt::kLogDigitalInputEvent, txt::kLogAccountAdded, txt::kLogAccountModified, txt::kLogAccountDeleted,
    txt::kLogSweeperActive, txt::kLogSweeperSuspended, txt::kLogTurnOn, txt::kLogTurnOff, txt::kLogWebServerPort,
    txt::kAllKinds, txt::kLogin, txt::kRecording, txt::kEventKind, txt::kServices, txt::kSystem};
const struct {
  int32_t kind;
  UINT caption;
} kKindCaptions[] = {{0, txt::kAllKinds},         {1000, txt::kLogin},    {2000, txt::kRecording},
                     {3000, txt::kEventKind},     {4000, txt::kServices}, {5000, txt::kSystem}};

// How many "%s" and "%d" a text of the catalogue fills.
int Specifiers(const QString& format) {
  int n = 0;
  for (qsizetype i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != u'%') continue;
    if (format[i + 1] == u's' || format[i + 1] == u'd') ++n;
    ++i;  // "%%" too
  }
  return n;
}

std::vector<LogRow> Query(CppSQLite3DB& db, const char16_t* view, bool newestFirst, int32_t kind, int32_t channel,
                          int32_t above, int32_t below, int32_t limit) {
  std::u16string sql = u"select iInd, iTypeID, sEvent, iChl, sApp, sIP, sUser, sTime from ";
  sql += view;
  sql += u" where 1 = 1";
  SqlArgs args;
  const auto add = [&](const char16_t* condition, int32_t value) {
    sql += condition;
    args.emplace_back(value);
  };
  if (kind != 0) add(u" and iTypeID = ?", kind);
  if (channel != 0) add(u" and iChl = ?", channel);
  if (above > 0) add(u" and iInd > ?", above);
  if (below > 0) add(u" and iInd < ?", below);
  sql += newestFirst ? u" order by iInd desc limit ?;" : u" order by iInd limit ?;";
  args.emplace_back(limit);
  std::vector<LogRow> rows;
  for (auto q = db.execQuery(sql, args); !q.eof(); q.nextRow()) {
    LogRow r;
    r.index = q.getIntField(0);
    r.kind = q.getIntField(1);
    r.event = q.getStringField(2);
    r.channel = q.getIntField(3);
    r.application = q.getStringField(4);
    r.source = q.getStringField(5);
    r.user = q.getStringField(6);
    r.time = q.getStringField(7);
    rows.push_back(std::move(r));
  }
  return rows;
}

// How many entries are newer than `first`, counted up to `most`: whether more than a page are is
// all the paging asks, so a large log is not counted through.
// The log's kinds in their list order; empty when the read failed.
std::vector<int32_t> ReadKinds(CppSQLite3DB& db) {
  std::vector<int32_t> kinds;
  for (auto q = db.execQuery(u"select iTypeID from LogType order by iInd;", SqlArgs{}); !q.eof(); q.nextRow())
    kinds.push_back(q.getIntField(0));
  return kinds;
}

int32_t CountNewer(CppSQLite3DB& db, int32_t kind, int32_t first, int32_t most) {
  std::u16string sql = u"select count(*) from (select 1 from vLog where iInd > ?";
  SqlArgs args{SqlArg(first)};
  if (kind != 0) {
    sql += u" and iTypeID = ?";
    args.emplace_back(kind);
  }
  sql += u" limit ?);";
  args.emplace_back(most);
  auto q = db.execQuery(sql, args);
  return q.eof() ? 0 : q.getIntField(0);
}

// A read on a connection of the worker's own; a failure is traced and leaves what `read` fills.
void ReadLog(const std::string& database, const std::function<void(CppSQLite3DB&)>& read) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(database));
    db.setBusyTimeout(kBusyMs);
    read(db);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "the log could not be read: %s", e.errorMessage());
  }
}

}  // namespace

// ---------------------------------------------------------------- texts

void CLogTextCache::Preload() {
  if (loaded_) return;
  for (int id : kPreloaded) Entry(id);
  for (const auto& k : kKindCaptions) captions_[k.kind] = PageText(k.caption);
  local_ = PageText(kLocalSource);
  loaded_ = true;
}

QString CLogTextCache::GetTypeCaption(int32_t kind) const {
  const auto it = captions_.find(kind);
  return it == captions_.end() ? QString() : it->second;
}

const QString* CLogTextCache::Entry(int id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    const QString text = PageText(static_cast<UINT>(id));
    if (text.isEmpty()) return nullptr;  // not kept: a text that does not load is looked for again
    it = entries_.emplace(id, text.left(kCapacity - 1)).first;
  }
  return &it->second;
}

int CLogTextCache::Expand(QString& text, int capacity) {
  if (!text.startsWith(u'@')) return 0;
  const qsizetype comma = text.indexOf(u',');
  bool ok = false;
  const int id = text.mid(1, comma < 0 ? -1 : comma - 1).toInt(&ok);
  const QString* format = ok ? Entry(id) : nullptr;
  if (!format) return 0;
  std::vector<std::u16string> arguments;
  if (comma >= 0) {
    // As many arguments as the text fills, the last taking the rest: a folder's name may hold
    // commas of its own. "#n" is a number, anything else a text.
    const int wanted = std::max(1, Specifiers(*format));
    QString rest = text.mid(comma + 1);
    for (int i = 0; i < wanted; ++i) {
      const qsizetype next = i + 1 < wanted ? rest.indexOf(u',') : -1;
      const QString piece = next < 0 ? rest : rest.left(next);
      rest = next < 0 ? QString() : rest.mid(next + 1);
      arguments.push_back((piece.startsWith(u'#') ? QString::number(piece.mid(1).toLongLong()) : piece).toStdU16String());
      if (next < 0) break;
    }
  }
  const std::u16string expanded = FormatCatalogueText(format->toStdU16String(), arguments);
  text = QString::fromStdU16String(expanded);
  if (capacity > 0 && text.size() >= capacity) text.truncate(capacity - 1);
  return static_cast<int>(text.size());
}

void CLogTextCache::ResolveLocal(QString& text) const {
  bool ok = false;
  if ((text.startsWith(u'@') && text.mid(1).toInt(&ok) == kLocalSource && ok) ||
      text.compare(QStringLiteral("local"), Qt::CaseInsensitive) == 0)
    text = local_;
}

// ---------------------------------------------------------------- reads (workers)

LogPageResult FetchLogPage(CppSQLite3DB& db, const LogPageRequest& r) {
  LogPageResult out;
  out.serial = r.serial;
  const int32_t n = std::max(1, r.rowsPerPage);
  LogPaging mode = r.mode;
  int32_t index = 0;
  if (mode == LogPaging::kNewer) {
    // Newer entries than a page holds: the page just before this one; otherwise the newest.
    if (r.first >= 1 && CountNewer(db, r.kind, r.first, n + 1) > n) {
      out.pagingState = 2;
      index = r.first;
    } else {
      mode = LogPaging::kFirst;
    }
  } else if (mode == LogPaging::kOlder) {
    out.pagingState = 2;
    index = r.last;
  }
  switch (mode) {
    case LogPaging::kFirst:
      out.pagingState = 1;
      // One more than a page tells whether older entries exist.
      out.rows = Query(db, u"vLogDesc", true, r.kind, 0, 0, 0, n + 1);
      if (static_cast<int32_t>(out.rows.size()) <= n) out.pagingState = 0;
      if (static_cast<int32_t>(out.rows.size()) > n) out.rows.resize(static_cast<size_t>(n));
      break;
    case LogPaging::kNewer:
      out.rows = Query(db, u"vLog", false, r.kind, 0, index, 0, n);
      std::reverse(out.rows.begin(), out.rows.end());
      break;
    case LogPaging::kOlder:
      out.rows = Query(db, u"vLogDesc", true, r.kind, 0, 0, index, n);
      if (static_cast<int32_t>(out.rows.size()) < n) out.pagingState = 3;
      break;
  }
  out.ok = true;
  return out;
}

std::vector<LogRow> FetchNewerLogRows(CppSQLite3DB& db, const LogNewerRequest& r) {
  return Query(db, u"vLogDesc", true, r.kind, r.channel, r.above, 0, std::max(1, r.limit));
}

// ---------------------------------------------------------------- the model

LogPageRequest LogPageModel::Plan(LogPaging mode) {
  LogPageRequest r;
  r.mode = mode;
  r.kind = kind_;
  r.rowsPerPage = rowsPerPage_;
  r.first = rows_.empty() ? 0 : rows_.front().index;
  r.last = static_cast<int>(rows_.size()) >= rowsPerPage_ ? rows_[static_cast<size_t>(rowsPerPage_ - 1)].index : 0;
  r.serial = ++serial_;
  waiting_ = true;
  return r;
}

bool LogPageModel::Apply(const LogPageResult& result) {
  if (result.serial != serial_) return false;
  waiting_ = false;
  if (!result.ok) return true;
  rows_ = result.rows;
  state_ = result.pagingState;
  return true;
}

bool LogPageModel::TakesNewEntries(int32_t kind) const {
  return !waiting_ && (state_ == 0 || state_ == 1) && (kind_ == 0 || kind_ == kind);
}

LogNewerRequest LogPageModel::PlanNewer(int32_t kind, int32_t channel) const {
  LogNewerRequest r;
  r.kind = kind;
  r.channel = channel;
  r.above = rows_.empty() ? 0 : rows_.front().index;
  r.limit = rowsPerPage_;
  return r;
}

int LogPageModel::AddNewest(const std::vector<LogRow>& rows) {
  const int32_t top = rows_.empty() ? 0 : rows_.front().index;
  std::vector<LogRow> fresh;
  for (const LogRow& r : rows)
    if (r.index > top) fresh.push_back(r);
  std::sort(fresh.begin(), fresh.end(), [](const LogRow& a, const LogRow& b) { return a.index > b.index; });
  rows_.insert(rows_.begin(), fresh.begin(), fresh.end());
  if (static_cast<int>(rows_.size()) > rowsPerPage_) {
    rows_.resize(static_cast<size_t>(rowsPerPage_));
    if (state_ == 0) state_ = 1;
  }
  return static_cast<int>(fresh.size());
}

void LogPageModel::Buttons(int state, bool* first, bool* previous, bool* next) {
  *first = state == 2 || state == 3;
  *previous = state == 2 || state == 3;
  *next = state == 1 || state == 2;
}

// ---------------------------------------------------------------- the page

// The hub's events, on its dispatcher thread: only the kind and channel go to the GUI thread.
class CpConfigLog::Events : public XEvt::CkaEvtMgr {
 public:
  explicit Events(CpConfigLog* page) : page_(page), context_(page) {}
  ~Events() override { Disconnect(); }

  void OnTurnOn(uint64_t, const void* payload) override { Tell(kKindRecording, payload); }
  void OnTurnOff(uint64_t, const void* payload) override { Tell(kKindRecording, payload); }
  void OnCameraEvent(uint64_t, const void* payload) override { Tell(kKindEvent, payload); }

 private:
  void Tell(int32_t kind, const void* payload) {
    int32_t channel = 0;
    if (payload) std::memcpy(&channel, payload, sizeof channel);
    CpConfigLog* page = page_;
    win::RunOnGui(context_, [page, kind, channel] { page->NewEntry(kind, channel, kNewEntryDelayMs); });
  }
  CpConfigLog* page_;
  QObject* context_;
};

int32_t CpConfigLog::DeviceNotices::OnMsg(int32_t type, uint64_t v1, uint64_t, uint64_t) {
  if (type != kDevLogWritten) return 0;
  CpConfigLog* page = page_;
  const auto kind = static_cast<int32_t>(v1);
  win::RunOnGui(page, [page, kind] { page->NewEntry(kind, 0, 0); });
  return 0;
}

CpConfigLog::CpConfigLog(CdConfig* window, LogPageServices services)
    : ConfigPage(window, kPageId), services_(std::move(services)) {
  ApplyPageLook(this);
  if (window) setGeometry(window->PageArea());
  texts_.Preload();
  box_ = AddGroup(this, kBox, PageText(txt::kLogList));
  auto* tree = new QTreeWidget(box_);
  tree->setObjectName(DlgItemName(kList));
  kindLabel_ = AddLabel(this, kKindLabel, PageText(txt::kLogType));
  kinds_ = new QComboBox(this);
  kinds_->setObjectName(DlgItemName(kKinds));
  const struct {
    int id;
    UINT caption;
    LogPaging mode;
  } buttons[] = {{kFirst, txt::kFirstPage, LogPaging::kFirst}, {kPrevious, txt::kPreviousPage, LogPaging::kNewer},
                 {kNext, txt::kNextPage, LogPaging::kOlder}};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = AddButton(this, buttons[i].id, PageText(buttons[i].caption).trimmed());
    connect(buttons_[i], &QPushButton::clicked, this, [this, mode = buttons[i].mode] { ShowPage(mode); });
  }
  resizeEvent(nullptr);
  list_.Init(this, kList);
  model_.SetRowsPerPage(RowsThatFit());

  // "All" now; the kinds come with the first page read (AddKinds), off the GUI thread: the
  // shared connection may be held by a long write for as long as it takes.
  kinds_->addItem(texts_.GetTypeCaption(0), 0);
  connect(kinds_, qOverload<int>(&QComboBox::activated), this, [this](int item) { ChooseKind(item); });
  ShowButtons();

  if (services_.listenToHub) {
    events_ = std::make_unique<Events>(this);
    if (events_->ConnectHub() == S_OK) events_->Register(~uint64_t(0), kListenerName, events_.get());
  }
  if (services_.deviceListeners) services_.deviceListeners->AddDeviceDataListener(&notices_);
}

CpConfigLog::~CpConfigLog() {
  // No delivery reaches the page once it starts to go.
  events_.reset();
  if (services_.deviceListeners) services_.deviceListeners->RemoveDeviceDataListener(&notices_);
}

void CpConfigLog::resizeEvent(QResizeEvent*) {
  if (!box_) return;
  const int gap = 12, bh = 30, bw = 100;
  const int by = height() - gap - bh;
  box_->setGeometry(gap, gap, width() - 2 * gap, by - 2 * gap);
  if (auto* tree = box_->findChild<QTreeWidget*>()) tree->setGeometry(10, 26, box_->width() - 20, box_->height() - 36);
  const int labelWidth = kindLabel_->sizeHint().width();
  kindLabel_->setGeometry(gap, by, labelWidth, bh);
  kinds_->setGeometry(gap + labelWidth + 8, by, 160, bh);
  int x = width() - gap - bw;
  for (int i = 2; i >= 0; --i, x -= bw + 8) buttons_[i]->setGeometry(x, by, bw, bh);
}

int CpConfigLog::RowsThatFit() const {
  // From the list's size, not from its view: the page is hidden (its view not laid out yet)
  // when it is made and when it loads.
  QTreeWidget* list = List();
  auto* probe = new QTreeWidgetItem(QStringList{QStringLiteral("0")});
  list->addTopLevelItem(probe);
  const int row = std::max(1, list->sizeHintForRow(0));
  delete probe;
  const int room = list->height() - 2 * list->frameWidth() - list->header()->sizeHint().height();
  return std::max(1, room / row);
}

void CpConfigLog::LoadPageData() { ShowPage(LogPaging::kFirst); }

void CpConfigLog::ChooseKind(int item) {
  model_.SetKindFilter(static_cast<int32_t>(kinds_->itemData(item).toInt()));
  ShowPage(LogPaging::kFirst);
}

void CpConfigLog::ShowPage(LogPaging mode) {
  const LogPageRequest request = model_.Plan(mode);
  ShowButtons();
  setCursor(Qt::BusyCursor);
  const std::string database = services_.database;
  const bool readKinds = !kindsRead_;
  workers_.Run([this, request, database, readKinds, writes = services_.writes]() -> std::function<void()> {
    if (writes) writes->FlushWrites();
    LogPageResult result;
    result.serial = request.serial;
    std::vector<int32_t> kinds;
    ReadLog(database, [&](CppSQLite3DB& db) {
      if (readKinds) kinds = ReadKinds(db);
      result = FetchLogPage(db, request);
    });
    return [this, result, kinds = std::move(kinds)] {
      AddKinds(kinds);
      if (!model_.Apply(result)) return;
      unsetCursor();
      ShowRows();
      ShowButtons();
    };
  });
}

void CpConfigLog::AddKinds(const std::vector<int32_t>& kinds) {
  if (kindsRead_ || kinds.empty()) return;
  kindsRead_ = true;
  // Every kind but the services', which nothing writes.
  for (int32_t kind : kinds)
    if (kind != kKindServices) kinds_->addItem(texts_.GetTypeCaption(kind), kind);
}

void CpConfigLog::NewEntry(int32_t kind, int32_t channel, int delayMs) {
  // Entries of no channel, or of one beyond the live channels, come with the next page read.
  if (kind != kKindRecording && kind != kKindEvent) channel = 0;
  else if (channel <= 0 || channel >= services_.maxLiveChannels) return;
  if (!isVisible() || !model_.TakesNewEntries(kind)) return;
  QTimer::singleShot(delayMs, this, [this, kind, channel] { FetchNewer(kind, channel, kNewEntryTries); });
}

void CpConfigLog::FetchNewer(int32_t kind, int32_t channel, int triesLeft) {
  if (!isVisible() || !model_.TakesNewEntries(kind)) return;
  const LogNewerRequest request = model_.PlanNewer(kind, channel);
  const std::string database = services_.database;
  ++newerRunning_;
  workers_.Run([this, request, database, kind, channel, triesLeft,
                writes = services_.writes]() -> std::function<void()> {
    if (writes) writes->FlushWrites();
    std::vector<LogRow> rows;
    ReadLog(database, [&](CppSQLite3DB& db) { rows = FetchNewerLogRows(db, request); });
    return [this, rows, kind, channel, triesLeft] {
      --newerRunning_;
      if (!model_.TakesNewEntries(kind)) return;
      if (model_.AddNewest(rows) > 0) {
        ShowRows();
        ShowButtons();
      } else if (triesLeft > 1) {
        // The writer has not stored it yet.
        QTimer::singleShot(kNewEntryDelayMs, this, [this, kind, channel, triesLeft] {
          FetchNewer(kind, channel, triesLeft - 1);
        });
      }
    };
  });
}

void CpConfigLog::ShowRows() {
  List()->clear();
  int position = 0;
  for (const LogRow& r : model_.Rows()) {
    LogRecord record;
    record.iTypeID = r.kind;
    record.iChl = r.channel;
    QString event = QString::fromStdU16String(r.event);
    if (event.startsWith(u'@')) texts_.Expand(event);
    QString source = QString::fromStdU16String(r.source);
    texts_.ResolveLocal(source);
    text::CopyToField(record.sEvent, event.toStdU16String());
    text::CopyToField(record.sApp, r.application);
    text::CopyToField(record.sIp, source.toStdU16String());
    text::CopyToField(record.sUser, r.user);
    text::CopyToField(record.sTime, r.time);
    list_.AddLogRow(record, r.index, texts_.GetTypeCaption(r.kind), position++);
  }
}

void CpConfigLog::ShowButtons() {
  bool first = false, previous = false, next = false;
  LogPageModel::Buttons(model_.PagingState(), &first, &previous, &next);
  const bool idle = !model_.Waiting();
  buttons_[0]->setEnabled(idle && first);
  buttons_[1]->setEnabled(idle && previous);
  buttons_[2]->setEnabled(idle && next);
}

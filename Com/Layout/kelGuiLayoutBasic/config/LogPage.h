// The log view page of the configuration window: the operation log a page at a time, newest
// first, optionally of one kind, with First, Previous and Next. While the newest page is shown,
// entries written meanwhile come in at the top (recording turned on or off and camera events
// through the event hub, other entries through the device list's notice 15).
//
//   LogPageServices s{storage::SystemDatabasePath(), 33};
//   s.deviceListeners = services.devices;             // notice 15: an entry was written
//   s.writes = services.log;                          // waited for before each read
//   auto* page = new CpConfigLog(window, s);          // page 117, menu entry Log View
//
// Stored event texts are references to the string table ("@10031,#8888"); the page shows them
// in the language of the texts (CLogTextCache). Every query runs on a worker with a connection
// of its own, so a large log never holds the window; the page shows that it is busy meanwhile.
#pragma once
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/IDeviceListeners.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ILogFlush.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/ListViews.h"
#include "common/evtclient/EvtClient.h"
#include "common/sqlite/CppSQLite3.h"

// The texts of the log: the captions of the log kinds and the message references expanded.
class CLogTextCache {
 public:
  static constexpr int kCapacity = 128;

  // Once: the entries the log uses most, the kinds' captions and the local source's caption.
  void Preload();
  // "All" (0), "Login" (1000), ... ; empty for a kind the log does not know.
  QString GetTypeCaption(int32_t kind) const;
  // Expands "@id", "@id,#number" or "@id,text" in place and answers its length; 0 and the
  // text unchanged when it is no reference or names no text. At most capacity - 1 characters.
  int Expand(QString& text, int capacity = kCapacity);
  // "@5150" and "local" (any case) become the caption of this computer.
  void ResolveLocal(QString& text) const;

 private:
  const QString* Entry(int id);

  std::map<int, QString> entries_;
  std::map<int32_t, QString> captions_;
  QString local_;
  bool loaded_ = false;
};

// One entry of the log as the list shows it (texts as stored).
struct LogRow {
  int32_t index = 0;
  int32_t kind = 0;
  std::u16string event;
  int32_t channel = 0;
  std::u16string application;
  std::u16string source;
  std::u16string user;
  std::u16string time;
};

enum class LogPaging : int32_t { kFirst = 1, kNewer = 2, kOlder = 3 };

// What a worker reads for a page.
struct LogPageRequest {
  LogPaging mode = LogPaging::kFirst;
  int32_t kind = 0;         // 0 every kind
  int32_t first = 0;        // the index of the list's first row (0 none)
  int32_t last = 0;         // the index of the row at rowsPerPage - 1 (0 none)
  int32_t rowsPerPage = 1;
  uint64_t serial = 0;
};
struct LogPageResult {
  uint64_t serial = 0;
  bool ok = false;
  int pagingState = 0;
  std::vector<LogRow> rows;  // newest first, at most rowsPerPage
};
// What a worker reads for the entries written since the newest one shown.
struct LogNewerRequest {
  int32_t kind = 0;     // 0 every kind
  int32_t channel = 0;  // 0 every channel
  int32_t above = 0;    // only entries after this index
  int32_t limit = 1;
};

// The reads, on a connection of the caller's (a worker's). They raise CppSQLite3Exception.
LogPageResult FetchLogPage(CppSQLite3DB& db, const LogPageRequest& request);
std::vector<LogRow> FetchNewerLogRows(CppSQLite3DB& db, const LogNewerRequest& request);

// The page's state without widgets: the rows shown, the kind chosen and where the page is.
// Paging states: 0 the newest page holds everything, 1 the newest page of more, 2 a page in the
// middle, 3 the oldest page.
class LogPageModel {
 public:
  // The read that shows the page: the newest entries of the kind chosen.
  LogPageRequest Load() { return Plan(LogPaging::kFirst); }
  // The log is only read here: nothing is ever held unstored.
  bool IsDirty() const { return false; }
  void SetRowsPerPage(int rows) { rowsPerPage_ = rows > 0 ? rows : 1; }
  int RowsPerPage() const { return rowsPerPage_; }
  void SetKindFilter(int32_t kind) { kind_ = kind; }
  int32_t KindFilter() const { return kind_; }
  int PagingState() const { return state_; }
  const std::vector<LogRow>& Rows() const { return rows_; }

  // The read a button asks for; only the answer of the newest plan counts.
  LogPageRequest Plan(LogPaging mode);
  // False for an answer that a later plan replaced (nothing changes).
  bool Apply(const LogPageResult& result);
  bool Waiting() const { return waiting_; }

  // Whether an entry of this kind written now belongs at the top: the newest page is shown
  // and the kind passes the filter.
  bool TakesNewEntries(int32_t kind) const;
  LogNewerRequest PlanNewer(int32_t kind, int32_t channel) const;
  // Puts entries newer than the first row at the top (each once) and keeps a page's worth of
  // rows; answers how many came in.
  int AddNewest(const std::vector<LogRow>& rows);

  // Which of First, Previous and Next the state allows.
  static void Buttons(int state, bool* first, bool* previous, bool* next);

 private:
  std::vector<LogRow> rows_;
  int rowsPerPage_ = 1;
  int32_t kind_ = 0;
  int state_ = 0;
  uint64_t serial_ = 0;
  bool waiting_ = false;
};

struct LogPageServices {
  std::string database;          // read on workers, each with a connection of its own
  int32_t maxLiveChannels = 33;  // channels of live entries are below it
  bool listenToHub = true;
  // Where notice 15 (an entry written) comes from; null: none is heard.
  layout::IDeviceListeners* deviceListeners = nullptr;
  // The program's queued log rows, waited for on the read workers before each read; null:
  // nothing is queued.
  layout::ILogFlush* writes = nullptr;
};

class CpConfigLog : public ConfigPage {
 public:
  static constexpr int kPageId = kPageLogView;
  using PageModel = LogPageModel;
  enum : int { kBox = 316, kList = 247, kKindLabel = 317, kKinds = 246, kFirst = 205, kPrevious = 203, kNext = 204 };
  static constexpr int kNewEntryDelayMs = 100;

  CpConfigLog(CdConfig* window, LogPageServices services);
  ~CpConfigLog() override;

  void ShowPage(LogPaging mode);
  void ChooseKind(int item);
  // A new entry of a kind (and channel, 0 any) was written: it comes in at the top when it
  // belongs there. Delay: the writer may not have stored it yet.
  void NewEntry(int32_t kind, int32_t channel, int delayMs);

  LogPageModel& Model() { return model_; }
  CLogTextCache& Texts() { return texts_; }
  QTreeWidget* List() const { return list_.List(); }
  QComboBox* Kinds() const { return kinds_; }
  // A read is under way.
  bool Busy() const { return model_.Waiting() || newerRunning_ > 0; }

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  class Events;
  class DeviceNotices : public __kaslIMsgListener {
   public:
    explicit DeviceNotices(CpConfigLog* page) : page_(page) {}
    int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;

   private:
    CpConfigLog* page_;
  };

  int RowsThatFit() const;
  void ShowRows();
  void ShowButtons();
  void AddKinds(const std::vector<int32_t>& kinds);
  void FetchNewer(int32_t kind, int32_t channel, int triesLeft);

  LogPageServices services_;
  LogPageModel model_;
  CLogTextCache texts_;
  CLcLog list_;
  QGroupBox* box_ = nullptr;
  QComboBox* kinds_ = nullptr;
  QWidget* kindLabel_ = nullptr;
  QPushButton* buttons_[3] = {};  // First, Previous, Next
  int newerRunning_ = 0;
  DeviceNotices notices_{this};
  std::unique_ptr<Events> events_;
  // Last: its threads end before the page's parts go.
  bool kindsRead_ = false;  // the kinds list filled (from the first page read that got them)
  GuiWorkers workers_;
};

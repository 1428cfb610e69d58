#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsWriter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"

namespace {
// As long as a page's worker waits for another connection's lock.
constexpr int kWriteBusyMs = 10000;

// The one thread that runs the writes, in order; it starts with the first write and, when the
// program's statics go, writes what is still queued and ends.
class SettingsWriterThread {
 public:
  ~SettingsWriterThread() {
    {
      std::lock_guard<std::mutex> l(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> l(lock_);
    queue_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    wake_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      wake_.wait(l, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      l.unlock();
      job();
      l.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

SettingsWriterThread& SettingsWrites() {
  static SettingsWriterThread writes;
  return writes;
}

// On the writer thread. Without a file of its own to open (a database in memory) the shared
// connection serves.
bool WriteOnOwnConnection(const std::function<void(CppSQLite3DB&)>& write, const char* caller) {
  std::shared_ptr<CppSQLite3DB> db = OpenOwnConnection(kWriteBusyMs);
  if (!db) db = SharedDatabase();
  try {
    if (!db) throw CppSQLite3Exception(CPPSQLITE_ERROR, "the settings database is not open");
    write(*db);
    return true;
  } catch (const CppSQLite3Exception& e) {
    trace::WriteIn(trace::kWarn, caller, "the settings were not written: %s", e.errorMessage());
    return false;
  }
}
}  // namespace

// The writer thread hands an outcome over under `lock`; the owner clears `window` under it when
// it goes, so an outcome never reaches a window that is gone. `pending` is the GUI thread's.
struct SettingsWriter::Shared {
  std::mutex lock;
  QObject* window = nullptr;
  int pending = 0;
};

SettingsWriter::SettingsWriter(QObject* window) : shared_(std::make_shared<Shared>()) {
  shared_->window = window;
}

SettingsWriter::~SettingsWriter() {
  std::lock_guard<std::mutex> l(shared_->lock);
  shared_->window = nullptr;
}

int SettingsWriter::Pending() const { return shared_->pending; }

void SettingsWriter::Write(std::function<void(CppSQLite3DB&)> write, std::function<void(bool)> done,
                           std::source_location from) {
  ++shared_->pending;
  SettingsWrites().Post([shared = shared_, write = std::move(write), done = std::move(done),
                         caller = from.function_name()]() mutable {
    const bool stored = WriteOnOwnConnection(write, caller);
    std::lock_guard<std::mutex> l(shared->lock);
    if (!shared->window) return;
    win::RunOnGui(shared->window, [shared, done = std::move(done), stored] {
      {
        std::lock_guard<std::mutex> l(shared->lock);
        if (!shared->window) return;  // its owner went while the outcome was queued
      }
      --shared->pending;
      if (done) done(stored);
    });
  });
}

void SettingsWriter::Post(std::function<void(CppSQLite3DB&)> write, std::source_location from) {
  SettingsWrites().Post([write = std::move(write), caller = from.function_name()] { WriteOnOwnConnection(write, caller); });
}

#include "platform/gui/open_url.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"

namespace gui {
namespace {

// An opener that cannot open the address ends at once with an error; one still running after
// this long has handed the address on, and whatever ends it later is the browser's own affair.
constexpr auto kVerdictTime = std::chrono::seconds(10);

struct Request {
  std::string argument;  // empty: refused
  bool folder = false;
  std::string path;      // the caller's PATH
  bool has_context = false;
  QPointer<QObject> context;
  std::function<void()> failed;
};

void Report(const Request& r) {
  if (!r.failed) return;
  win::RunOnGui([context = r.context, has_context = r.has_context, failed = r.failed] {
    if (!has_context || context) failed();
  });
}

// The first executable file `name` in a directory of `path`; relative entries are skipped (what
// they find would depend on the working folder).
std::string FindProgram(const std::string& name, const std::string& path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One thread starts the openers, in the order asked; each one started is watched until it ends.
class Opener {
 public:
  static Opener& Get() {
    static Opener opener;
    return opener;
  }
  void Add(Request r) {
    {
      std::lock_guard l(lock_);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      queue_.push_back(std::move(r));
    }
    wake_.notify_one();
  }
  ~Opener() {
    {
      std::lock_guard l(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    launches_.clear();  // stops watching the openers still running
  }

 private:
  struct Launch {
    std::atomic<bool> ended{false};
    std::unique_ptr<ipc::ProcessWatch> watch;
  };

  void Run() {
    std::unique_lock l(lock_);
    for (;;) {
      wake_.wait(l, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Request r = std::move(queue_.front());
      queue_.pop_front();
      l.unlock();
      std::erase_if(launches_, [](const std::unique_ptr<Launch>& x) { return x->ended.load(); });
      Start(std::move(r));
      l.lock();
    }
  }

  void Start(Request r) {
    if (r.folder && !IsFolder(r.argument)) {
      TRELO_TRACE(trace::kWarn, "%s is no folder; nothing opened", r.argument.c_str());
      return Report(r);
    }
    const std::string program = FindProgram("xdg-open", r.path);
    if (program.empty()) {
      TRELO_TRACE(trace::kWarn, "no xdg-open on PATH; nothing opened");
      return Report(r);
    }
    DWORD error = 0;
    const pid_t pid = ipc::Spawn(program, {r.argument}, 0, &error);
    if (pid < 0) return Report(r);  // Spawn wrote why
    auto launch = std::make_unique<Launch>();
    const auto started = std::chrono::steady_clock::now();
    launch->watch = std::make_unique<ipc::ProcessWatch>(
        pid, [ended = &launch->ended, r = std::move(r), started, program](int code) {
          if (code != 0 && std::chrono::steady_clock::now() - started < kVerdictTime) {
            TRELO_TRACE(trace::kWarn, "%s ended with %d; nothing opened", program.c_str(), code);
            Report(r);
          }
          ended->store(true);
        });
    launches_.push_back(std::move(launch));
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  bool stop_ = false;
  std::thread thread_;
  std::vector<std::unique_ptr<Launch>> launches_;  // the opener's thread only
};

}  // namespace

void OpenUrl(const QUrl& url, QObject* context, std::function<void()> failed) {
  Request r;
  r.has_context = context != nullptr;
  r.context = context;
  r.failed = std::move(failed);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) {
    r.argument = url.toString(QUrl::FullyEncoded).toStdString();
  } else if (url.isValid() && url.isLocalFile() && url.toLocalFile().startsWith(u'/')) {
    r.argument = QFile::encodeName(url.toLocalFile()).toStdString();
    r.folder = true;
  } else {
    TRELO_TRACE(trace::kWarn, "only web pages and folders are opened, not a %s address",
                scheme.toStdString().c_str());
    return Report(r);
  }
  const char* path = std::getenv("PATH");
  r.path = path ? path : "";
  Opener::Get().Add(std::move(r));
}

}  // namespace gui

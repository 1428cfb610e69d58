#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/win/window.h"

namespace fs = std::filesystem;

namespace layout_test {

QApplication* App() {
  static int argc = 1;
  static char name[] = "layout_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool PumpUntil(const std::function<bool()>& condition, int ms) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() >= ms) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string Sqlite3(const std::string& db, const std::string& sql) {
  return spine_testing::RunProcess({"sqlite3", db, sql}).out;
}

LayoutEnv::LayoutEnv() {
  App();
  if (const char* h = std::getenv("TRELO_HOME")) {
    hadHome_ = true;
    oldHome_ = h;
  }
  ::setenv("TRELO_HOME", home_.path().c_str(), 1);
  // Every component of the build, in a root of the test's own.
  registry_ = std::make_unique<reg::ScopedTempRoot>(true);
  const std::string seed = std::string(std::getenv("TRELO_SOURCE_DIR")) +
                           "/Com/Layout/kelGuiLayoutBasic/storage/seed/TreloSys.sql";
  EXPECT_EQ(spine_testing::RunProcess({"sqlite3", Db(), ".read " + seed}).exit_code, 0);
  fs::create_directories(Storage());
  webPort_ = spine_testing::FreeLoopbackPort();
  Sql("insert into SysEnv (Name, Value) values ('StorageFolder', '" + Storage() + "');"
      "insert into SysEnv (Name, Value) values ('VideoExportFolder', '" + (home_ / "Export") + "');"
      "insert into SysEnv (Name, Value) values ('SnapshotFolder', '" + (home_ / "Snapshot") + "');"
      "update SysEnv set Value = " + std::to_string(webPort_) + " where Name = 'WebServerPort';");
  dialog_ = std::make_unique<QWidget>();
  dialog_->setObjectName("dlg102");
  dialog_->resize(1024, 700);
  auto* child = new QWidget(dialog_.get());
  child->setObjectName("ctl1003");
  child->setGeometry(0, 0, 1024, 700);
  hostChild_ = win::CreateObjectWindow(child, [](MSG&) -> LRESULT { return 0; });
}

LayoutEnv::~LayoutEnv() {
  if (hostChild_) DestroyWindow(hostChild_);
  dialog_.reset();
  registry_.reset();
  if (hadHome_)
    ::setenv("TRELO_HOME", oldHome_.c_str(), 1);
  else
    ::unsetenv("TRELO_HOME");
}

VirtualScreen::VirtualScreen(int width, int height) {
  if (std::system("command -v Xvfb >/dev/null && command -v import >/dev/null") != 0) return;
  for (int n = 300 + getpid() % 500, tries = 0; tries < 20 && display_.empty(); ++n, ++tries) {
    const std::string name = ":" + std::to_string(n);
    if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      continue;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // A black root that X repaints when a window goes (no stale pixels where it was).
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-br", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        display_ = name;
        break;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (display_.empty() && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (!display_.empty()) ::setenv("DISPLAY", display_.c_str(), 1);
}

VirtualScreen::~VirtualScreen() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

long VirtualScreen::PixelAt(int x, int y) const {
  if (display_.empty()) return -1;
  const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
  // import takes a while to start: the event loop keeps running meanwhile, so the
  // windows go on as they would without the look.
  spine_testing::ProcessResult r;
  std::atomic<bool> done{false};
  std::thread grab([&] {
    r = spine_testing::RunProcess(
        {"import", "-display", display_, "-window", "root", "-crop", crop, "-depth", "8", "txt:-"});
    done = true;
  });
  while (!done) Pump(5);
  grab.join();
  // "# ImageMagick pixel enumeration ...\n0,0: (r,g,b)  #RRGGBB  srgb(...)"
  const size_t pixel = r.out.find("0,0:");
  const size_t hash = pixel == std::string::npos ? pixel : r.out.find('#', pixel);
  if (r.exit_code != 0 || hash == std::string::npos) return -1;
  return std::strtol(r.out.substr(hash + 1, 6).c_str(), nullptr, 16);
}

}  // namespace layout_test

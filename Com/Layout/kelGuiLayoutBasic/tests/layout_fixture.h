// What the layout component's tests share: the Qt application, a data folder with
// a settings database built by the sqlite3 tool from the seed script, a registry
// root of the test's own holding every component of the build, a host window like
// the host program's, and a virtual X server for the tests that look at pixels.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "platform/com/wintypes.h"
#include "platform/gui/string_table.h"
#include "platform/registry/registry.h"
#include "platform/win/testing/pump.h"

class QApplication;

namespace layout_test {

// The process's application; the platform is the environment's (offscreen in ctest).
QApplication* App();
// Runs the event loop for a while, or until a condition holds (false when the time is up).
inline void Pump(int ms) { testing_pump::PumpFor(ms); }
using testing_pump::PumpUntil;

// sqlite3 <db> <sql>: the independent reader and writer (a writer's lock is waited out).
std::string Sqlite3(const std::string& db, const std::string& sql);

// A fresh data folder (TRELO_HOME) with TreloSys.db made by sqlite3 from the seed
// script, its storage folder inside the temporary folder, a runtime folder of its own
// (XDG_RUNTIME_DIR, for the program's local endpoints), the web-server port free,
// and a registry root of its own with the build's components.
class LayoutEnv {
 public:
  LayoutEnv();
  ~LayoutEnv();
  std::string Db() const { return home_ / "TreloSys.db"; }
  // After the program's queued writes (registry values, log rows) are done.
  std::string Sql(const std::string& sql) const;
  const std::string& Home() const { return home_.path(); }
  std::string Storage() const { return home_ / "Record"; }
  int WebPort() const { return webPort_; }
  // The host's window: a full-screen dialog whose child is the components' parent.
  QWidget* HostDialog() { return dialog_.get(); }
  int64_t HostValue() const { return reinterpret_cast<intptr_t>(hostChild_); }
  HWND HostChild() const { return hostChild_; }

 private:
  testsupport::TempDir home_;
  std::unique_ptr<reg::ScopedTempRoot> registry_;
  std::optional<testsupport::ScopedEnv> homeEnv_, runtimeEnv_;
  int webPort_ = 0;
  std::unique_ptr<QWidget> dialog_;
  HWND hostChild_ = nullptr;
};

// Keeps a picture of the window in $TRELO_SHOTS_DIR (when set) for a person to look at,
// and fails when it shows a single colour (a blank window).
void KeepPicture(QWidget& window, const std::string& name);

// The three languages of the texts, with the tag their pictures are named by.
struct LanguageCase {
  gui::Language language;
  const char* tag;
};
inline constexpr LanguageCase kLanguages[] = {{gui::Language::English, "en"},
                                              {gui::Language::SimplifiedChinese, "zh_CN"},
                                              {gui::Language::TraditionalChinese, "zh_TW"}};

// Xvfb on a display number of its own; the process's DISPLAY names it while alive.
class VirtualScreen {
 public:
  VirtualScreen(int width, int height);
  ~VirtualScreen();
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // The colour of a screen pixel as 0xRRGGBB (ImageMagick's import of the root window); -1 on
  // failure. The event loop runs while import works; the grab falls in the half second or so
  // after the call.
  long PixelAt(int x, int y) const;

 private:
  std::unique_ptr<testsupport::XvfbServer> server_;
  std::string display_;
  std::optional<testsupport::ScopedEnv> displayEnv_;  // xdotool and import find the screen by it
};

}  // namespace layout_test

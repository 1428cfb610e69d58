/*
 * Builds the surroundings the layout tests run in and tears them down again. LayoutEnv first
 * redirects the environment variables to a temporary folder, then sets up the registry root, the
 * seeded database and the host window, because the later steps rely on the earlier ones. Database
 * access runs sqlite3 as a separate process, and screen pixels are read through an external grab
 * while the Qt event loop keeps turning.
 */
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"

#include <QApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "platform/win/window.h"

namespace layout_test {

// QApplication keeps references to argc and argv, so both are static like the application itself,
// which is created on the first call and never deleted.
QApplication* App() {
  static int argc = 1;
  static char name[] = "layout_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Only the tool's output is returned; the exit code is dropped, so a failed statement is not
// reported here.
std::string Sqlite3(const std::string& db, const std::string& sql) {
  return testsupport::RunProcess(testsupport::SqliteCommand(db, sql)).out;
}

std::string LayoutEnv::Sql(const std::string& sql) const {
  layout::SerialWriter::FlushAll();
  return Sqlite3(Db(), sql);
}

LayoutEnv::LayoutEnv() {
  App();
  homeEnv_.emplace("TRELO_HOME", home_.path());
  // The program's local endpoints (the index converter's listener above all) live in the
  // user's runtime folder; tests running side by side would otherwise see each other's.
  std::filesystem::create_directories(home_ / "run");
  runtimeEnv_.emplace("XDG_RUNTIME_DIR", home_ / "run");
  // Every component of the build, in a root of the test's own.
  registry_ = std::make_unique<reg::ScopedTempRoot>(true);
  const std::string seed = std::string(std::getenv("TRELO_SOURCE_DIR")) +
                           "/Com/Layout/kelGuiLayoutBasic/storage/seed/TreloSys.sql";
  // EXPECT records a failed seeding but lets the constructor go on.
  EXPECT_EQ(testsupport::RunProcess({"sqlite3", Db(), ".read " + seed}).exit_code, 0);
  std::filesystem::create_directories(Storage());
  webPort_ = testsupport::FreeLoopbackPort();
  // The port is an update, not an insert, so its row has to come from the seed script.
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

// The native window goes before the dialog that owns its widget, and the environment variables are
// restored last.
LayoutEnv::~LayoutEnv() {
  if (hostChild_) DestroyWindow(hostChild_);
  dialog_.reset();
  registry_.reset();
  runtimeEnv_.reset();
  homeEnv_.reset();
}

VirtualScreen::VirtualScreen(int width, int height) {
  if (!testsupport::OnPath("import")) return;
  server_ = std::make_unique<testsupport::XvfbServer>(std::to_string(width) + "x" + std::to_string(height) + "x24");
  display_ = server_->Display();
  if (!display_.empty()) displayEnv_.emplace("DISPLAY", display_);
}

VirtualScreen::~VirtualScreen() = default;

long VirtualScreen::PixelAt(int x, int y) const {
  if (display_.empty()) return -1;
  const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
  // import takes a while to start: the event loop keeps running meanwhile, so the
  // windows go on as they would without the look.
  testsupport::ProcessResult r;
  std::atomic<bool> done{false};
  std::thread grab([&] {
    r = testsupport::RunProcess(
        {"import", "-display", display_, "-window", "root", "-crop", crop, "-depth", "8", "txt:-"});
    done = true;
  });
  while (!done) Pump(5);
  // The output is read only after the join, when the worker no longer writes to it.
  grab.join();
  // "# ImageMagick pixel enumeration ...\n0,0: (r,g,b)  #RRGGBB  srgb(...)"
  const size_t pixel = r.out.find("0,0:");
  const size_t hash = pixel == std::string::npos ? pixel : r.out.find('#', pixel);
  if (r.exit_code != 0 || hash == std::string::npos) return -1;
  // Six hex digits after the hash are parsed: "#FCA200" gives 0xFCA200, which is 16556544.
  return std::strtol(r.out.substr(hash + 1, 6).c_str(), nullptr, 16);
}

}  // namespace layout_test

namespace layout_test {

void KeepPicture(QWidget& w, const std::string& name) {
  const QImage image = w.grab().toImage();
  ASSERT_FALSE(image.isNull()) << name;
  bool varied = false;
  const QRgb first = image.pixel(0, 0);
  // Every seventh pixel in both directions is compared with the top left one, stopping at the
  // first difference; details falling between the samples do not count.
  for (int y = 0; y < image.height() && !varied; y += 7)
    for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
  EXPECT_TRUE(varied) << name << " is blank";
  // A blank picture is still saved, since the check above does not return.
  if (const char* dir = std::getenv("TRELO_SHOTS_DIR")) {
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
  }
}

}  // namespace layout_test

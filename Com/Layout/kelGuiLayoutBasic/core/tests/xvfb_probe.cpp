// A small client window for tests under a real X server: it reports what its keyboard listener
// hears and confines the pointer when told. Commands on standard input, one a line:
//   confine X Y W H   ->  "confine <1|0> <enforced 1|0>"
//   release           ->  "released"
//   quit
// Output lines: "ready <window id>", then "key <message> <vk> <flags>" (hexadecimal) per key.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/KeyboardHookManager.h"
#include "platform/gui/cursor.h"
#include "platform/gui/style.h"

namespace {
struct Printer : IMsgHookKb {
  HRESULT OnKey(UINT message, UINT vk, LPARAM flags, int* handled) override {
    std::printf("key %x %x %lx\n", message, vk, static_cast<unsigned long>(flags));
    std::fflush(stdout);
    *handled = 0;
    return S_OK;
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::ApplyClientDefaults(app);
  QWidget window;
  window.setWindowTitle("probe");
  window.setGeometry(100, 100, 400, 300);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 2;
  window.activateWindow();
  KeyboardHookManager hook;
  if (hook.Install() != 1) return 3;
  Printer printer;
  hook.AddListener(&printer, 0);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) {
      app.quit();
      return;
    }
    int x, y, w, h;
    if (std::sscanf(line, "confine %d %d %d %d", &x, &y, &w, &h) == 4) {
      const bool ok = ClipCursorToRect(QRect(x, y, w, h));
      std::printf("confine %d %d\n", ok ? 1 : 0, gui::CursorConfinementEnforced() ? 1 : 0);
    } else if (std::strncmp(line, "release", 7) == 0) {
      ReleaseCursorClip();
      std::printf("released\n");
    } else if (std::strncmp(line, "quit", 4) == 0) {
      app.quit();
    }
    std::fflush(stdout);
  });
  std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
  std::fflush(stdout);
  return app.exec();
}

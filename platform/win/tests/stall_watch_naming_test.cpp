// The stall watch in a program whose application names its events as scopes (as the client's
// does): a stall is named by the event that holds the thread, not by the last event sent
// inside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <string>

#include "platform/win/stall_watch.h"
#include "platform/win/testing/pump.h"
#include "platform/win/trace.h"

namespace {

// Holds the thread for holdMs the first time the watched widget is sent the event type given.
class HoldOn final : public QObject {
 public:
  QEvent::Type type = QEvent::None;
  int holdMs = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type && holdMs > 0) {
      QThread::msleep(static_cast<unsigned long>(holdMs));
      holdMs = 0;
    }
    return false;
  }
};

std::string StallLine(const std::string& err) {
  const size_t at = err.find("GUI thread stalled");
  if (at == std::string::npos) return {};
  return err.substr(at, err.find('\n', at) - at);
}

}  // namespace

// A timer's work sends events to a widget (as building a window does) and holds the thread
// after them, or one of the sent events holds it: the line names what held it.
TEST(StallWatchNamingEvents, TheEventThatHoldsTheThreadIsNamed) {
  struct Case {
    const char* name;
    int holdAfterMs;  // the timer's work, after its sends
    int holdInMs;     // the sent ToolTipChange event's handling
    const char* names;
    const char* notNames;
  };
  const Case cases[] = {
      {"work after sends", 300, 0, "Timer event to QTimer", "ToolTipChange"},
      {"a sent event", 0, 300, "ToolTipChange event to QWidget", "Timer event"},
  };
  trace::SetLevel(trace::kWarn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As on a machine of its own: the tests run beside others.
    win::StallWatch watch({.busyStallMs = 200});
    ASSERT_TRUE(watch.Running());
    QWidget widget;
    HoldOn hold;
    hold.type = QEvent::ToolTipChange;
    hold.holdMs = c.holdInMs;
    widget.installEventFilter(&hold);
    QTimer timer;
    timer.setSingleShot(true);
    bool done = false;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
      for (int i = 0; i < 20; ++i) {
        QEvent changed(QEvent::ToolTipChange);
        QCoreApplication::sendEvent(&widget, &changed);
      }
      QThread::msleep(static_cast<unsigned long>(c.holdAfterMs));
      done = true;
    });
    testing::internal::CaptureStderr();
    testing_pump::PumpFor(150);
    timer.start(10);
    const bool ran = testing_pump::PumpUntil([&] { return done; }, 10000);
    testing_pump::PumpFor(300);
    const std::string line = StallLine(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(ran);
    ASSERT_FALSE(line.empty()) << "no stall line";
    const std::string named = line.substr(0, line.find("; stack: "));
    EXPECT_NE(named.find(c.names), std::string::npos) << line;
    EXPECT_EQ(named.find(c.notNames), std::string::npos) << line;
  }
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  win::NamingEvents<QApplication> app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

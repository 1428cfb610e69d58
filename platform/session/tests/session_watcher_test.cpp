// The session watcher against a login manager on a bus of the test's own: the manager's
// signals and properties, driven as loginctl and a screen locker drive the real one,
// become one lock and one unlock each.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <atomic>
#include <vector>

#include "platform/session/session_watcher.h"
#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"

namespace {

std::atomic<int> g_busNumber{0};

QDBusConnection Connect(const std::string& address) {
  return QDBusConnection::connectToBus(QString::fromStdString(address),
                                       QStringLiteral("session-test-%1").arg(++g_busNumber));
}

// Everything the manager sent before `bus` hears the answer to a question of its own has
// reached the watcher's slots afterwards: the bus keeps one sender's messages in order.
void Settle(const QDBusConnection& bus, const QString& path) {
  QDBusMessage get = QDBusMessage::createMethodCall("org.freedesktop.login1", path, "org.freedesktop.DBus.Properties",
                                                    "Get");
  get << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("Id");
  bus.call(get, QDBus::Block, 5000);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The watcher asks the manager without waiting: it follows once the answers came.
bool Started(const session::SessionWatcher& watcher, const QDBusConnection& bus, int withinMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!watcher.Following() && t.elapsed() < withinMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!watcher.Following()) return false;
  Settle(bus, watcher.SessionPath());  // and the first readings of its properties arrived
  return true;
}

TEST(SessionWatcher, LocksSwitchesAndTheLockersHintGiveOneNoticeEach) {
  ASSERT_TRUE(testsupport::OnPath("dbus-daemon") && testsupport::OnPath("dbus-send"));
  // Each step: a session's method as loginctl or a locker calls it, and the notices the
  // watcher has given after it (L lock, U unlock).
  const struct {
    const char* session;
    const char* method;
    const char* argument;
    const char* notices;
  } steps[] = {
      {"1", "Lock", "", "L"},                       // lock-session
      {"1", "SetLockedHint", "boolean:true", "L"},  // the locker took the screen: nothing new
      {"1", "SetLockedHint", "boolean:false", "LU"},// the operator unlocked at the locker; no Unlock comes
      {"1", "SetLockedHint", "boolean:true", "LUL"},// the locker alone (a lid closed)
      {"1", "Unlock", "", "LUL"},                   // unlock-session while the locker still holds the screen
      {"1", "SetLockedHint", "boolean:false", "LULU"},
      {"2", "Activate", "", "LULUL"},               // the seat switched to another user
      {"1", "Lock", "", "LULUL"},                   // locked while away: still one notice
      {"1", "Activate", "", "LULUL"},               // back, but the lock stands
      {"1", "Unlock", "", "LULULU"},
      {"1", "Unlock", "", "LULULU"},                // an unlock of an open session says nothing
  };
  for (const char* mode : {"values", "--invalidate"}) {
    SCOPED_TRACE(mode);
    testsupport::LoginManagerBus login(std::string(mode) == "values" ? std::vector<std::string>{}
                                                                     : std::vector<std::string>{mode});
    ASSERT_FALSE(login.Address().empty()) << "no private bus or login manager";
    QDBusConnection bus = Connect(login.Address());
    std::string notices;
    session::SessionWatcher watcher(bus, [&](bool locked) { notices += locked ? 'L' : 'U'; });
    ASSERT_TRUE(Started(watcher, bus));
    EXPECT_EQ(notices, "");
    EXPECT_EQ(watcher.SessionPath(), "/org/freedesktop/login1/session/_31");
    EXPECT_FALSE(watcher.Locked());
    for (const auto& s : steps) {
      SCOPED_TRACE(std::string(s.session) + " " + s.method + " " + s.argument);
      ASSERT_TRUE(login.SessionCall(s.session, s.method, s.argument));
      Settle(bus, watcher.SessionPath());
      EXPECT_EQ(notices, s.notices);
      EXPECT_EQ(watcher.Locked(), notices.back() == 'L');
    }
  }
}

TEST(SessionWatcher, StartsLockedWhenTheSessionIsAlreadyAway) {
  testsupport::LoginManagerBus login;
  ASSERT_FALSE(login.Address().empty());
  ASSERT_TRUE(login.SessionCall("2", "Activate"));
  QDBusConnection bus = Connect(login.Address());
  std::string notices;
  session::SessionWatcher watcher(bus, [&](bool locked) { notices += locked ? 'L' : 'U'; });
  ASSERT_TRUE(Started(watcher, bus));
  EXPECT_TRUE(watcher.Locked());
  EXPECT_EQ(notices, "L");  // surfaces made before the answer came started unlocked
  ASSERT_TRUE(login.SessionCall("1", "Activate"));
  Settle(bus, watcher.SessionPath());
  EXPECT_EQ(notices, "LU");
}

// A login manager that answers late holds up nothing: the window that made the watcher goes on
// at once, and the session is followed when the answers come.
TEST(SessionWatcher, ASlowLoginManagerHoldsUpNothing) {
  testsupport::LoginManagerBus login({"--slow"});
  ASSERT_FALSE(login.Address().empty());
  QDBusConnection bus = Connect(login.Address());
  std::string notices;
  testsupport::WorkStopwatch t;  // a loaded machine's wait for a processor not counted
  session::SessionWatcher watcher(bus, [&](bool locked) { notices += locked ? 'L' : 'U'; });
  EXPECT_LT(t.ElapsedMs(), 1000) << "the start waited for the login manager";
  EXPECT_FALSE(watcher.Following());
  ASSERT_TRUE(Started(watcher, bus, 15000));
  ASSERT_TRUE(login.SessionCall("1", "Lock"));
  Settle(bus, watcher.SessionPath());
  EXPECT_EQ(notices, "L");
}

// Containers and CI machines have no login manager or no session: the program runs on
// and follows nothing.
TEST(SessionWatcher, FollowsNothingWithoutABusAManagerOrASession) {
  const struct {
    const char* what;
    bool bus, manager;
    std::vector<std::string> options;
  } cases[] = {{"no bus", false, false, {}},
               {"a bus without a login manager", true, false, {}},
               {"a login manager that knows no session of ours", true, true, {"--no-session"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<testsupport::LoginManagerBus> login;
    std::string address = "unix:path=/nonexistent/trelo-no-bus";
    if (c.bus) {
      login = std::make_unique<testsupport::LoginManagerBus>(c.options, c.manager);
      ASSERT_FALSE(login->Address().empty());
      address = login->Address();
    }
    QDBusConnection bus = Connect(address);
    EXPECT_EQ(bus.isConnected(), c.bus);
    bool told = false;
    testsupport::WorkStopwatch t;  // a loaded machine's wait for a processor not counted
    session::SessionWatcher watcher(bus, [&](bool) { told = true; });
    EXPECT_LT(t.ElapsedMs(), 2000) << "the start waited for an answer that cannot come";
    if (login && c.manager) {
      login->SessionCall("1", "Lock");
      Settle(bus, "/org/freedesktop/login1/session/_31");
    }
    // Whatever answers there were have come.
    Settle(bus, "/org/freedesktop/login1/session/_31");
    EXPECT_FALSE(watcher.Following());
    EXPECT_FALSE(watcher.Locked());
    EXPECT_FALSE(told);
  }
}

}  // namespace

// A login manager for tests: serves the part of org.freedesktop.login1 that a program
// following its own session uses, on the system bus (DBUS_SYSTEM_BUS_ADDRESS names a
// test's private bus). Two sessions share one seat: "1", the caller's own (also known
// as .../session/auto), active at start, and "2", another user's.
//
// Tests drive it as loginctl drives the real one, with the sessions' own methods:
//   Lock(), Unlock()        the Lock and Unlock signals (lock-session, unlock-session)
//   SetLockedHint(b)        what a screen locker sets while the screen is locked
//   Activate()              the seat switches to that session (activate)
//
//   trelo-fake-logind [--no-session] [--invalidate] [--slow]
//     --no-session  the caller belongs to no session (a program started outside a login)
//     --invalidate  property changes are announced by name only, without their values
//     --slow        every answer comes 1.5 s late (a manager still starting, a loaded machine)
// Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>
#include <cstdio>
#include <map>

namespace {
int g_answerDelayMs = 0;
const QString kRoot = "/org/freedesktop/login1";
const QString kManager = "org.freedesktop.login1.Manager";
const QString kSession = "org.freedesktop.login1.Session";
const QString kProperties = "org.freedesktop.DBus.Properties";

struct Session {
  QString path;
  bool active = false;
  bool lockedHint = false;
};

class Login1 final : public QDBusVirtualObject {
 public:
  Login1(bool noSession, bool invalidate) : noSession_(noSession), invalidate_(invalidate) {
    sessions_["1"] = {kRoot + "/session/_31", true, false};
    sessions_["2"] = {kRoot + "/session/_32", false, false};
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    const QString member = m.member();
    const QVariantList args = m.arguments();
    if (m.path() == kRoot && m.interface() == kManager) {
      if (member == "GetSession" && args.size() == 1) {
        auto it = sessions_.find(args[0].toString());
        if (it == sessions_.end())
          return Reply(bus, m.createErrorReply("org.freedesktop.login1.NoSuchSession", "no such session"));
        return Reply(bus, m.createReply(QVariant::fromValue(QDBusObjectPath(it->second.path))));
      }
      if (member == "GetSessionByPID") {
        if (noSession_) return Reply(bus, NoSession(m));
        return Reply(bus, m.createReply(QVariant::fromValue(QDBusObjectPath(sessions_["1"].path))));
      }
      return Reply(bus, m.createErrorReply(QDBusError::UnknownMethod, member));
    }
    QString id;
    if (m.path() == kRoot + "/session/auto") {
      if (noSession_) return Reply(bus, NoSession(m));
      id = "1";
    } else {
      for (auto& [key, s] : sessions_)
        if (s.path == m.path()) id = key;
    }
    if (id.isEmpty()) return Reply(bus, m.createErrorReply(QDBusError::UnknownObject, m.path()));
    Session& s = sessions_[id];
    if (m.interface() == kProperties && member == "Get" && args.size() == 2) {
      const QVariant v = Property(id, s, args[1].toString());
      if (!v.isValid()) return Reply(bus, m.createErrorReply(QDBusError::UnknownProperty, args[1].toString()));
      return Reply(bus, m.createReply(QVariant::fromValue(QDBusVariant(v))));
    }
    if (m.interface() == kProperties && member == "GetAll") {
      QVariantMap all;
      for (const char* name : {"Id", "Active", "LockedHint"}) all[name] = Property(id, s, name);
      return Reply(bus, m.createReply(all));
    }
    if (member == "Lock" || member == "Unlock") {
      bus.send(QDBusMessage::createSignal(s.path, kSession, member));
    } else if (member == "SetLockedHint" && args.size() == 1) {
      s.lockedHint = args[0].toBool();
      Changed(bus, s, "LockedHint", s.lockedHint);
    } else if (member == "Activate") {
      for (auto& [key, other] : sessions_) {
        const bool active = key == id;
        if (other.active == active) continue;
        other.active = active;
        Changed(bus, other, "Active", active);
      }
    } else {
      return Reply(bus, m.createErrorReply(QDBusError::UnknownMethod, member));
    }
    return Reply(bus, m.createReply());
  }

 private:
  static bool Reply(const QDBusConnection& bus, const QDBusMessage& reply) {
    if (g_answerDelayMs > 0)
      QTimer::singleShot(g_answerDelayMs, [bus, reply] { QDBusConnection(bus).send(reply); });
    else
      bus.send(reply);
    return true;
  }
  static QDBusMessage NoSession(const QDBusMessage& m) {
    return m.createErrorReply("org.freedesktop.login1.NoSessionForPID", "caller does not belong to any session");
  }
  static QVariant Property(const QString& id, const Session& s, const QString& name) {
    if (name == "Id") return id;
    if (name == "Active") return s.active;
    if (name == "LockedHint") return s.lockedHint;
    return {};
  }
  void Changed(const QDBusConnection& bus, const Session& s, const QString& name, bool value) {
    QDBusMessage signal = QDBusMessage::createSignal(s.path, kProperties, "PropertiesChanged");
    QVariantMap changed;
    QStringList invalidated;
    if (invalidate_)
      invalidated << name;
    else
      changed[name] = value;
    signal << kSession << changed << invalidated;
    bus.send(signal);
  }

  bool noSession_, invalidate_;
  std::map<QString, Session> sessions_;
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList options = app.arguments();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "trelo-fake-logind: no system bus: %s\n", qUtf8Printable(bus.lastError().message()));
    return 1;
  }
  if (options.contains("--slow")) g_answerDelayMs = 1500;
  Login1 login1(options.contains("--no-session"), options.contains("--invalidate"));
  if (!bus.registerVirtualObject(kRoot, &login1, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.login1")) {
    std::fprintf(stderr, "trelo-fake-logind: %s\n", qUtf8Printable(bus.lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

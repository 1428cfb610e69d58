// Follows the desktop session the program runs in: when the screen is locked or the
// seat is switched to another user, nothing the program draws can be seen, and the
// video renderers stop presenting until the session comes back.
//
// On Linux the login manager (systemd-logind, org.freedesktop.login1 on the system
// bus) says so: the session's Lock and Unlock signals (the requests a screen locker
// follows, `loginctl lock-session`), its LockedHint property (set by the locker while
// the screen is locked) and its Active property (false while another session holds
// the seat). The three together give one state, locked or not; each change of it
// reaches the sink once.
//
//   session::SessionWatcher watcher;   // on the GUI thread, after the QApplication
//
// Thread: made, used and destroyed on one thread with a Qt event loop; the sink runs
// on that thread, from its event loop. Nothing waits for the login manager: the
// watcher asks and follows the session once the answers come (in well under a second;
// a manager that does not answer within a few seconds is as good as none), and a
// session already locked or switched away by then reaches the sink as a change.
// Without a system bus, a login manager or a session of this process, the watcher
// follows nothing and says so once in the trace.
#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace session {

class SessionWatcher : public QObject {
  Q_OBJECT

 public:
  // locked: true when the session became locked or inactive, false when it is
  // unlocked and active again.
  using Sink = std::function<void(bool locked)>;

  // Follows this process's session on the system bus, telling the video surfaces.
  SessionWatcher();
  // Follows it on `bus` (a test's own bus) and tells `sink`.
  SessionWatcher(const QDBusConnection& bus, Sink sink);
  ~SessionWatcher() override;

  // Once the login manager named the session and the watcher listens to it.
  bool Following() const { return !sessionPath_.isEmpty(); }
  // The object path of the session followed; empty when none.
  const QString& SessionPath() const { return sessionPath_; }
  bool Locked() const { return locked_; }

 private slots:
  void OnLock();
  void OnUnlock();
  void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void Ask(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then);
  void Follow();
  void Listen(const QString& sessionId, const QDBusMessage& found);
  // changed: the manager said the property changed (rather than a first reading).
  void ReadProperty(const QString& name, bool changed);
  void Update(const char* why);

  QDBusConnection bus_;
  Sink sink_;
  QString sessionPath_;
  QString sessionId_;
  int firstReadingsDue_ = 0;  // first readings of the properties not answered yet
  bool lockRequested_ = false;  // a Lock signal not yet answered by Unlock or by the locker
  bool lockedHint_ = false;
  bool active_ = true;
  bool locked_ = false;
};

// The notice every hooked video surface gets (the renderers' session-change message).
void TellVideoSurfaces(bool locked);

}  // namespace session

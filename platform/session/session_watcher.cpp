#include "platform/session/session_watcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "platform/render/video_surface.h"
#include "platform/win/trace.h"

namespace session {
namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The login manager resolves this path to the caller's own session, or to its user's
// display session when the caller was started outside one (a user service).
const QString kOwnSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
// A login manager that is being started by the bus answers within this; one that does
// not is as good as none.
constexpr int kCallTimeoutMs = 3000;
}  // namespace

SessionWatcher::SessionWatcher() : SessionWatcher(QDBusConnection::systemBus(), TellVideoSurfaces) {}

SessionWatcher::SessionWatcher(const QDBusConnection& bus, Sink sink) : bus_(bus), sink_(std::move(sink)) {
  Follow();
}

SessionWatcher::~SessionWatcher() = default;

void SessionWatcher::Ask(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then) {
  // Asked without waiting: a login manager that is slow to start or hangs must not hold up the
  // window that made the watcher. A watcher that is gone first takes its questions with it.
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [pending, then = std::move(then)] {
    pending->deleteLater();
    then(pending->reply());
  });
}

void SessionWatcher::Follow() {
  if (!bus_.isConnected()) {
    TRELO_TRACE(trace::kInfo, "no system bus (%s): the screen lock is not followed",
                qUtf8Printable(bus_.lastError().message()));
    return;
  }
  // The session's own path, not the "auto" alias: the manager signals on the own path only.
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kOwnSessionPath, kProperties, QStringLiteral("Get"));
  get << kSession << QStringLiteral("Id");
  Ask(get, [this](const QDBusMessage& id) {
    if (id.type() != QDBusMessage::ReplyMessage || id.arguments().isEmpty()) {
      TRELO_TRACE(trace::kInfo, "no login session (%s): the screen lock is not followed",
                  qUtf8Printable(id.errorMessage().isEmpty() ? id.errorName() : id.errorMessage()));
      return;
    }
    const QString sessionId = id.arguments().first().value<QDBusVariant>().variant().toString();
    QDBusMessage find = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSession"));
    find << sessionId;
    Ask(find, [this, sessionId](const QDBusMessage& found) { Listen(sessionId, found); });
  });
}

void SessionWatcher::Listen(const QString& sessionId, const QDBusMessage& found) {
  const QString path = found.type() == QDBusMessage::ReplyMessage && !found.arguments().isEmpty()
                           ? found.arguments().first().value<QDBusObjectPath>().path()
                           : QString();
  if (path.isEmpty()) {
    TRELO_TRACE(trace::kInfo, "session %s not found (%s): the screen lock is not followed", qUtf8Printable(sessionId),
                qUtf8Printable(found.errorMessage()));
    return;
  }
  // Listening first, reading afterwards: a change between the two is not lost.
  const bool listening =
      bus_.connect(kService, path, kSession, QStringLiteral("Lock"), this, SLOT(OnLock())) &&
      bus_.connect(kService, path, kSession, QStringLiteral("Unlock"), this, SLOT(OnUnlock())) &&
      bus_.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                   SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
  if (!listening) {
    TRELO_TRACE(trace::kWarn, "cannot listen to session %s: the screen lock is not followed",
                qUtf8Printable(sessionId));
    bus_.disconnect(kService, path, kSession, QStringLiteral("Lock"), this, SLOT(OnLock()));
    bus_.disconnect(kService, path, kSession, QStringLiteral("Unlock"), this, SLOT(OnUnlock()));
    return;
  }
  sessionPath_ = path;
  sessionId_ = sessionId;
  // Surfaces hooked meanwhile started unlocked: a session already away tells them so.
  firstReadingsDue_ = 2;
  ReadProperty(QStringLiteral("Active"), false);
  ReadProperty(QStringLiteral("LockedHint"), false);
}

void SessionWatcher::ReadProperty(const QString& name, bool changed) {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, sessionPath_, kProperties, QStringLiteral("Get"));
  get << kSession << name;
  Ask(get, [this, name, changed](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const bool value = reply.arguments().first().value<QDBusVariant>().variant().toBool();
      if (name == QLatin1String("Active")) {
        active_ = value;
      } else {
        lockedHint_ = value;
        // A hint the locker cleared answers a lock request (as below); the first reading does not.
        if (changed && !value) lockRequested_ = false;
      }
      Update("session properties read");
    }
    // Once both first readings are in (one that failed keeps its default), the state is known.
    if (!changed && --firstReadingsDue_ == 0)
      TRELO_TRACE(trace::kInfo, "following session %s (%s)", qUtf8Printable(sessionId_),
                  locked_ ? "locked" : "unlocked");
  });
}

void SessionWatcher::OnLock() {
  lockRequested_ = true;
  Update("lock requested");
}

void SessionWatcher::OnUnlock() {
  lockRequested_ = false;
  Update("unlock requested");
}

void SessionWatcher::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                         const QStringList& invalidated) {
  if (interface != kSession) return;
  const QString hint = QStringLiteral("LockedHint"), active = QStringLiteral("Active");
  if (changed.contains(hint)) lockedHint_ = changed.value(hint).toBool();
  if (changed.contains(active)) active_ = changed.value(active).toBool();
  // Named without their values: read, and taken into account when the answer comes.
  if (invalidated.contains(hint)) ReadProperty(hint, true);
  if (invalidated.contains(active)) ReadProperty(active, true);
  // A locker that opened the screen after a lock request clears only its hint, and no
  // Unlock follows: the request is answered.
  if (changed.contains(hint) && !lockedHint_) lockRequested_ = false;
  Update("session properties");
}

void SessionWatcher::Update(const char* why) {
  const bool locked = lockRequested_ || lockedHint_ || !active_;
  if (locked == locked_) return;
  locked_ = locked;
  TRELO_TRACE(trace::kInfo, "%s (%s; active %d, locked hint %d)", locked ? "locked" : "unlocked", why, active_ ? 1 : 0,
              lockedHint_ ? 1 : 0);
  if (sink_) sink_(locked);
}

void TellVideoSurfaces(bool locked) {
  render::BroadcastSurfaceMessage(render::kMsgSessionChange, locked ? render::kSessionLock : render::kSessionUnlock,
                                  0);
}

}  // namespace session

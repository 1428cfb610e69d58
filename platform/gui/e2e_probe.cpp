#include "platform/gui/e2e_probe.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractNativeEventFilter>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QRegularExpression>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/win/trace.h"

namespace gui {
namespace {

constexpr qint64 kMaxRequest = 1024;

// A control found: a widget, or a part a window draws itself.
struct Found {
  QWidget* widget = nullptr;  // the widget, or the window that draws the part
  QRect rect;                 // on the screen
  QRect drawn;                // what of it a part draws, on the screen; empty: its whole rect
  bool visible = false;
  bool enabled = false;
  QString name;
  QString accessible;
};

// The name a screen reader says: the one set, else a button's text without its mnemonic (read
// straight from the widget: asking Qt's accessibility would build its objects for every widget).
QString AccessibleName(QWidget* w) {
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  static const QRegularExpression mnemonic(QStringLiteral("&(?!&)"));
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return QString(b->text()).remove(mnemonic);
  return QString();
}

bool Named(const QString& name, const QString& object, const QString& accessible) {
  return !name.isEmpty() && (name == object || name == accessible);
}

// Whether the widget or one of its ancestors is named `scope` (an empty scope: any widget).
bool InScope(QWidget* w, const QString& scope) {
  if (scope.isEmpty()) return true;
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (p->objectName() == scope || p->accessibleName() == scope) return true;
    if (p->isWindow() && p->windowTitle() == scope) return true;
  }
  return false;
}

// The top-level windows in the order they are searched.
std::vector<QWidget*> Windows() {
  std::vector<QWidget*> order;
  auto add = [&order](QWidget* w) {
    if (!w) return;
    for (QWidget* o : order)
      if (o == w) return;
    order.push_back(w);
  };
  add(QApplication::activeModalWidget());
  add(QApplication::activePopupWidget());
  add(QApplication::activeWindow());
  for (QWidget* w : QApplication::topLevelWidgets()) add(w);
  return order;
}

// The parts a window draws itself, through its "e2eParts" child.
void AddParts(QWidget* w, std::vector<Found>* out) {
  QObject* source = w->findChild<QObject*>(QString::fromLatin1(kE2ePartsName), Qt::FindDirectChildrenOnly);
  if (!source) return;
  QVariantList parts;
  if (!QMetaObject::invokeMethod(source, "parts", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, parts))) return;
  for (const QVariant& v : parts) {
    const QVariantMap m = v.toMap();
    Found f;
    f.widget = w;
    const QRect local = m.value(QStringLiteral("rect")).toRect();
    f.rect = QRect(w->mapToGlobal(local.topLeft()), local.size());
    if (const QRect drawn = m.value(QStringLiteral("drawn")).toRect(); !drawn.isEmpty())
      f.drawn = QRect(w->mapToGlobal(drawn.topLeft()), drawn.size());
    f.visible = w->isVisible() && m.value(QStringLiteral("visible")).toBool();
    f.enabled = w->isEnabled() && m.value(QStringLiteral("enabled")).toBool();
    f.name = m.value(QStringLiteral("name")).toString();
    f.accessible = m.value(QStringLiteral("accessibleName")).toString();
    out->push_back(f);
  }
}

// The entries of a menu: its actions, by objectName or text.
void AddActions(QMenu* menu, std::vector<Found>* out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    const QRect local = menu->actionGeometry(a);
    Found f;
    f.widget = menu;
    f.rect = QRect(menu->mapToGlobal(local.topLeft()), local.size());
    f.visible = menu->isVisible() && a->isVisible() && !local.isEmpty();
    f.enabled = menu->isEnabled() && a->isEnabled();
    f.name = a->objectName();
    f.accessible = QString(a->text()).remove(QRegularExpression("&(?!&)"));
    out->push_back(f);
  }
}

// Every control of every window, windows in search order, each window's widgets in creation
// order with the parts it draws after it.
std::vector<Found> Controls() {
  std::vector<Found> all;
  for (QWidget* window : Windows()) {
    std::vector<QWidget*> widgets{window};
    for (QWidget* c : window->findChildren<QWidget*>()) widgets.push_back(c);
    for (QWidget* w : widgets) {
      Found f;
      f.widget = w;
      f.rect = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
      f.visible = w->isVisible();
      f.enabled = w->isEnabled();
      f.name = w->objectName();
      f.accessible = AccessibleName(w);
      all.push_back(f);
      AddParts(w, &all);
      if (auto* menu = qobject_cast<QMenu*>(w)) AddActions(menu, &all);
    }
  }
  return all;
}

QString RectLine(const QRect& r) {
  return QStringLiteral("ok %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The first visible control named `path` ("A/B": B inside A), enabled unless `anyState`; an
// error line in *error otherwise.
bool Find(const QString& path, Found* found, QString* error, bool anyState = false) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString scope = slash < 0 ? QString() : path.left(slash);
  const QString name = slash < 0 ? path : path.mid(slash + 1);
  bool any = false;
  for (const Found& f : Controls()) {
    if (!Named(name, f.name, f.accessible) || !InScope(f.widget, scope)) continue;
    any = true;
    if (!f.visible) continue;
    if (!f.enabled && !anyState) {
      *error = QStringLiteral("error disabled ") + path;
      return false;
    }
    *found = f;
    return true;
  }
  *error = (any ? QStringLiteral("error hidden ") : QStringLiteral("error missing ")) + path;
  return false;
}

QString Where(const QString& path) {
  Found f;
  QString error;
  return Find(path, &f, &error) ? RectLine(f.rect) : error;
}

QString Item(const QString& viewName, const QString& text) {
  Found f;
  QString error;
  if (!Find(viewName, &f, &error)) return error;
  auto* view = qobject_cast<QAbstractItemView*>(f.widget);
  QAbstractItemModel* model = view ? view->model() : nullptr;
  if (!model) return QStringLiteral("error not-a-view ") + viewName;
  // The row showing the text exactly, else the first row whose text holds it.
  QModelIndexList hits;
  for (Qt::MatchFlags how : {Qt::MatchExactly, Qt::MatchContains})
    for (int column = 0; column < model->columnCount() && hits.isEmpty(); ++column) {
      const QModelIndex first = model->index(0, column);
      if (first.isValid()) hits = model->match(first, Qt::DisplayRole, text, 1, how | Qt::MatchRecursive);
    }
  if (hits.isEmpty()) return QStringLiteral("error no-row %1 %2").arg(viewName, text);
  const QRect local = view->visualRect(hits.first());
  const QRect shown = local.intersected(view->viewport()->rect());
  if (shown.isEmpty()) return QStringLiteral("error hidden %1 %2").arg(viewName, text);
  return RectLine(QRect(view->viewport()->mapToGlobal(shown.topLeft()), shown.size()));
}

QString ShownText(const QString& path) {
  Found f;
  QString error;
  if (!Find(path, &f, &error)) return error;
  QString shown;
  if (auto* edit = qobject_cast<QLineEdit*>(f.widget))
    shown = edit->text();
  else if (auto* label = qobject_cast<QLabel*>(f.widget))
    shown = label->text();
  else if (auto* box = qobject_cast<QComboBox*>(f.widget))
    shown = box->currentText();
  else if (auto* button = qobject_cast<QAbstractButton*>(f.widget))
    shown = button->text();
  else
    return QStringLiteral("error no-text ") + path;
  // One answer is one line.
  shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QStringLiteral("ok ") + shown;
}

QString WindowLine(QWidget* window) { return QStringLiteral("ok ") + QString::number(window->winId()); }

// The window holding the first visible control named `path`, enabled or not: a window under a
// modal box still has its id.
QString WindowOf(const QString& path) {
  Found f;
  QString error;
  return Find(path, &f, &error, true) ? WindowLine(f.widget->window()) : error;
}

// The first visible window, in search order, with a visible label whose words hold `text`.
QString BoxSaying(const QString& text) {
  for (QWidget* window : Windows()) {
    if (!window->isVisible()) continue;
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      QString shown = label->text();
      shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
      if (shown.contains(text)) return WindowLine(window);
    }
  }
  return QStringLiteral("error no-box ") + text;
}

QString List() {
  QStringList names;
  for (const Found& f : Controls()) {
    if (!f.visible) continue;
    for (const QString& n : {f.name, f.accessible})
      if (!n.isEmpty() && !n.contains(QLatin1Char('\t')) && !n.contains(QLatin1Char('\n')) && !names.contains(n))
        names << n;
  }
  return QStringLiteral("ok ") + names.join(QLatin1Char('\t'));
}

// A control whose words or frame a cut would hide: what an operator reads or clicks.
bool IsControl(const Found& f) {
  QWidget* w = f.widget;
  if (!w) return false;
  if (!f.name.isEmpty() && f.widget->objectName() != f.name) return true;  // a part the window draws
  if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
      qobject_cast<QAbstractSpinBox*>(w))
    return true;
  if (auto* l = qobject_cast<QLabel*>(w)) return !l->text().trimmed().isEmpty();
  return false;
}

// Under a scrolling view's viewport, where a cut is the view scrolled.
bool Scrolled(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) return true;
  return false;
}

QString Outside() {
  QStringList cut;
  for (const Found& f : Controls()) {
    if (!f.visible || f.rect.isEmpty() || !IsControl(f) || (f.widget->isWindow() && f.name == f.widget->objectName()))
      continue;
    QWidget* window = f.widget->window();
    if (!window || !window->isVisible() || Scrolled(f.widget)) continue;
    const QRect limit(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect drawn = f.drawn.isEmpty() ? f.rect : f.drawn;
    if (limit.contains(drawn)) continue;
    const QString name = !f.name.isEmpty() ? f.name : !f.accessible.isEmpty() ? f.accessible
                                                                               : QString::fromLatin1(f.widget->metaObject()->className());
    cut << QStringLiteral("%1 %2 %3 %4 %5 in %6")
               .arg(name)
               .arg(drawn.x())
               .arg(drawn.y())
               .arg(drawn.width())
               .arg(drawn.height())
               .arg(window->windowTitle().isEmpty() ? window->objectName() : window->windowTitle());
  }
  if (cut.isEmpty()) return QStringLiteral("ok");
  return QStringLiteral("error outside ") + cut.join(QLatin1Char('\t'));
}

}  // namespace

// Marks in the program's stream of X events: a client message the program sends itself through
// the server reaches it behind every event the server had sent it before, so once Qt's event loop
// takes the mark, the input ahead of it has become Qt events queued for delivery in the same pass,
// ahead of anything posted then. The mark's window is the program's own, unmapped and input-only.
class E2eProbe::InputMarks : public QAbstractNativeEventFilter {
 public:
  // Null when the application does not run on X.
  static std::unique_ptr<InputMarks> Make() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return nullptr;
    static const char kAtom[] = "TRELO_E2E_PROBE_MARK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kAtom - 1, kAtom), nullptr);
    if (!atom) return nullptr;
    std::unique_ptr<InputMarks> marks(new InputMarks(c, atom->atom));
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, marks->window_, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    qApp->installNativeEventFilter(marks.get());
    return marks;
  }
  ~InputMarks() override {
    qApp->removeNativeEventFilter(this);
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
  }

  // Sends a mark; `reached` runs when the event loop takes it.
  void Send(std::function<void()> reached) {
    const uint32_t serial = next_++;
    pending_[serial] = std::move(reached);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window_;
    e.type = atom_;
    e.data.data32[0] = serial;
    // No event mask: the event goes to the window's own client, this program.
    xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* mark = static_cast<const xcb_client_message_event_t*>(message);
    if (mark->window != window_ || mark->type != atom_) return false;
    const auto it = pending_.find(mark->data.data32[0]);
    if (it != pending_.end()) {
      std::function<void()> reached = std::move(it->second);
      pending_.erase(it);
      reached();
    }
    return true;
  }

 private:
  InputMarks(xcb_connection_t* c, xcb_atom_t atom) : c_(c), window_(xcb_generate_id(c)), atom_(atom) {}
  xcb_connection_t* c_;
  xcb_window_t window_;
  xcb_atom_t atom_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::function<void()>> pending_;
};

E2eProbe::E2eProbe() : marks_(InputMarks::Make()) {}

void E2eProbe::WhenIdle(std::function<void()> done) {
  // Posted: it runs after the Qt events of the input ahead of the mark (or, without X, after
  // the events posted before it).
  auto post = [this, done = std::move(done)]() mutable {
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
  };
  if (marks_) marks_->Send(std::move(post));
  else post();
}

std::unique_ptr<E2eProbe> E2eProbe::FromEnvironment() {
  if (!ProbeRequested()) return nullptr;
  QString why;
  auto probe = Listen(qEnvironmentVariable(kE2eProbeVariable), &why);
  if (!probe) TRELO_TRACE(trace::kWarn, "no test probe: %s", why.toUtf8().constData());
  return probe;
}

std::unique_ptr<E2eProbe> E2eProbe::Listen(const QString& path, QString* why) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  struct stat dir {};
  if (::stat(folder.constData(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    *why = QStringLiteral("no folder %1").arg(QString::fromLocal8Bit(folder));
    return nullptr;
  }
  if (dir.st_uid != ::geteuid() || (dir.st_mode & (S_IWGRP | S_IWOTH))) {
    *why = QStringLiteral("the folder %1 is not this user's alone").arg(QString::fromLocal8Bit(folder));
    return nullptr;
  }
  struct stat old {};
  if (::lstat(file.constData(), &old) == 0) {
    if (!S_ISSOCK(old.st_mode)) {
      *why = QStringLiteral("%1 is there and is no socket").arg(path);
      return nullptr;
    }
    ::unlink(file.constData());
  }
  std::unique_ptr<E2eProbe> probe(new E2eProbe);
  probe->server_ = new QLocalServer(probe.get());
  probe->server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!probe->server_->listen(path)) {
    *why = probe->server_->errorString();
    return nullptr;
  }
  ::chmod(file.constData(), 0600);
  probe->path_ = path;
  E2eProbe* self = probe.get();
  QObject::connect(probe->server_, &QLocalServer::newConnection, self, [self] {
    while (QLocalSocket* s = self->server_->nextPendingConnection()) self->Serve(s);
  });
  TRELO_TRACE(trace::kInfo, "test probe at %s", file.constData());
  return probe;
}

E2eProbe::~E2eProbe() {
  if (server_) server_->close();
}

void E2eProbe::Serve(QLocalSocket* socket) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { ReadRequests(socket); });
}

// The requests waiting on the connection, answered in order; an `idle` holds the ones after it
// until it is answered.
void E2eProbe::ReadRequests(QLocalSocket* socket) {
  static const char kWaiting[] = "trelo_e2e_idle_waiting";
  if (socket->property(kWaiting).toBool()) return;
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine(kMaxRequest + 2);
    // A line longer than any request ends the connection.
    if (!line.endsWith('\n')) return socket->abort();
    const QString request = QString::fromUtf8(line).trimmed();
    if (request == QLatin1String("idle")) {
      socket->setProperty(kWaiting, true);
      WhenIdle([this, s = QPointer<QLocalSocket>(socket)] {
        if (!s) return;
        s->setProperty(kWaiting, false);
        s->write("ok\n");
        ReadRequests(s);
      });
      return;
    }
    socket->write(Answer(request).toUtf8() + '\n');
  }
  if (socket->bytesAvailable() > kMaxRequest) socket->abort();
}

QString E2eProbe::Answer(const QString& request) {
  const qsizetype space = request.indexOf(QLatin1Char(' '));
  const QString verb = space < 0 ? request : request.left(space);
  const QString rest = space < 0 ? QString() : request.mid(space + 1);
  if (verb == QLatin1String("where") && !rest.isEmpty()) return Where(rest);
  if (verb == QLatin1String("item")) {
    const qsizetype gap = rest.indexOf(QLatin1Char(' '));
    if (gap > 0 && gap + 1 < rest.size()) return Item(rest.left(gap), rest.mid(gap + 1));
  }
  if (verb == QLatin1String("text") && !rest.isEmpty()) return ShownText(rest);
  if (verb == QLatin1String("window") && !rest.isEmpty()) return WindowOf(rest);
  if (verb == QLatin1String("box") && !rest.isEmpty()) return BoxSaying(rest);
  if (verb == QLatin1String("list") && rest.isEmpty()) return List();
  if (verb == QLatin1String("outside") && rest.isEmpty()) return Outside();
  return QStringLiteral("error unknown-request");
}

}  // namespace gui

/*
 * Turns an end signal or the loss of the X connection into one call of a function the caller
 * supplies. The first signal's handler writes a byte to a pipe, and a notifier in the Qt event
 * loop reads it and runs the function there. For the display, a hook on Qt's messages recognises
 * the text, runs the function on the spot and ends the process.
 */
#include "host/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/trace.h"

namespace host {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_asked{false};

std::function<void()>* g_endOnDisplayLoss = nullptr;  // never freed: read while the process ends
std::atomic<bool> g_displayLossArmed{false};
QtMessageHandler g_previousHandler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previousHandler) g_previousHandler(type, context, message);
  if (!message.startsWith(QLatin1String("The X11 connection broke"))) return;
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  // exchange lets one message through: another one raised while the function below runs returns
  // here instead of starting it again.
  if (!g_displayLossArmed.exchange(false)) return;
  TRELO_TRACE(trace::kWarn, "the display went away: the program ends in order");
  (*g_endOnDisplayLoss)();
  std::fflush(nullptr);
  ::_exit(0);
}

void OnSignal(int sig) {
  if (g_asked.exchange(true)) {
    // Asked before and still here: the signal's own end.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char c = static_cast<char>(sig);
  if (::write(g_pipe[1], &c, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

bool EndOnSignals(QObject* context, std::function<void()> end) {
  if (g_pipe[0] >= 0) return false;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    TRELO_TRACE(trace::kWarn, "no pipe for the end signals: %s", std::strerror(errno));
    return false;
  }
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, end = std::move(end)] {
    char c = 0;
    // Empties the pipe, which has to be non-blocking or this would hang after the last byte. c
    // keeps that byte: SIGTERM is traced as signal 15.
    while (::read(g_pipe[0], &c, 1) > 0) {
    }
    notifier->setEnabled(false);
    TRELO_TRACE(trace::kWarn, "signal %d: the program ends in order", int(c));
    end();
  });
  // The handler goes in last, once the pipe it writes to and its reader exist.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = true;
  for (int sig : {SIGTERM, SIGINT}) ok = sigaction(sig, &sa, nullptr) == 0 && ok;
  return ok;
}

void EndInOrderOnDisplayLoss(std::function<void()> end) {
  if (g_endOnDisplayLoss) return;
  g_endOnDisplayLoss = new std::function<void()>(std::move(end));
  g_previousHandler = qInstallMessageHandler(OnQtMessage);
  // Armed last, so that the hook finds the function in place.
  g_displayLossArmed.store(true);
}

void DisarmDisplayLoss() { g_displayLossArmed.store(false); }

bool DisplayAnswers(std::string* why) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A set platform decides by its first three characters: "xcb;wayland" is probed, "wayland" is
  // not, whatever WAYLAND_DISPLAY says.
  const bool x11 = platform && *platform ? std::strncmp(platform, "xcb", 3) == 0 : !std::getenv("WAYLAND_DISPLAY");
  if (!x11) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    *why = "DISPLAY is not set";
    return false;
  }
  xcb_connection_t* c = xcb_connect(display, nullptr);
  const int error = xcb_connection_has_error(c);
  // xcb_connect returns an object even on failure, so it is released either way, after its error
  // has been read.
  xcb_disconnect(c);
  if (error) {
    *why = std::string("the X server ") + display + " takes no connection (error " + std::to_string(error) + ")";
    return false;
  }
  return true;
}

}  // namespace host

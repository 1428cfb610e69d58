#include "host/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/win/trace.h"

namespace host {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_asked{false};

void OnSignal(int sig) {
  if (g_asked.exchange(true)) {
    // Asked before and still here: the signal's own end.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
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
    while (::read(g_pipe[0], &c, 1) > 0) {
    }
    notifier->setEnabled(false);
    TRELO_TRACE(trace::kWarn, "signal %d: the program ends in order", int(c));
    end();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = true;
  for (int sig : {SIGTERM, SIGINT}) ok = sigaction(sig, &sa, nullptr) == 0 && ok;
  return ok;
}

}  // namespace host

// A window with the test probe under a real X server, for e2e_probe_test: a button whose click
// keeps the GUI thread busy for 400 ms before it shows the label "done". argv[1]: the socket.
// Prints "ready" once the window is on the screen; ends when its input ends.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

#include "platform/gui/e2e_probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QString why;
  auto probe = gui::E2eProbe::Listen(QString::fromLocal8Bit(argv[1]), &why);
  if (!probe) {
    std::printf("no probe: %s\n", why.toLocal8Bit().constData());
    return 1;
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("Probe under X"));
  auto* layout = new QVBoxLayout(&window);
  auto* slow = new QPushButton(QStringLiteral("Slow"));
  slow->setObjectName(QStringLiteral("slow"));
  auto* done = new QLabel(QStringLiteral("Done"));
  done->setObjectName(QStringLiteral("done"));
  done->hide();
  layout->addWidget(slow);
  layout->addWidget(done);
  QObject::connect(slow, &QPushButton::clicked, [done] {
    QThread::msleep(400);  // work a click does on the GUI thread
    done->show();
  });
  window.move(20, 20);
  window.resize(300, 200);
  window.show();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
    char c;
    if (::read(STDIN_FILENO, &c, 1) <= 0) QApplication::quit();
  });
  QMetaObject::invokeMethod(&app, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  }, Qt::QueuedConnection);
  return app.exec();
}

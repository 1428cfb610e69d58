// The test probe: what it answers about a small window of named controls, its socket, and
// that nothing of it runs unless asked for.
#include "platform/gui/e2e_probe.h"
#include "platform/gui/tests/drawn_parts.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariantMap>

#include "tests/support/test_support.h"

namespace {

class ProbeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.setObjectName("mainWindow");
    window_.setWindowTitle("Probe Test");
    auto* layout = new QVBoxLayout(&window_);
    save_ = Add(layout, "save", "Save");
    Add(layout, "", "&Browse...");
    Add(layout, "ghost", "Ghost")->hide();
    Add(layout, "locked", "Locked")->setEnabled(false);
    // Two panels with a button of the same name: the scope picks one.
    for (const char* side : {"left", "right"}) {
      auto* panel = new QWidget;
      panel->setObjectName(side);
      auto* inner = new QVBoxLayout(panel);
      Add(inner, "ok", side);
      layout->addWidget(panel);
    }
    right_ = window_.findChild<QWidget*>("right")->findChild<QPushButton*>("ok");
    tree_ = new QTreeWidget;
    tree_->setObjectName("tree");
    auto* open = new QTreeWidgetItem(tree_, {"Yard"});
    new QTreeWidgetItem(open, {"CH01 - Gates [10.0.0.1]"});
    new QTreeWidgetItem(open, {"Gate"});
    auto* shut = new QTreeWidgetItem(tree_, {"Roof"});
    new QTreeWidgetItem(shut, {"Chimney"});
    tree_->expandItem(open);
    layout->addWidget(tree_);
    drawn_ = new QWidget;
    drawn_->setObjectName("toolbar");
    drawn_->setMinimumHeight(50);
    new DrawnParts(drawn_);
    layout->addWidget(drawn_);
    window_.move(40, 30);
    window_.resize(400, 600);
    window_.show();
    QApplication::processEvents();
  }
  static QPushButton* Add(QVBoxLayout* layout, const char* name, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    layout->addWidget(b);
    return b;
  }
  static QString Rect(QWidget* w, QRect local) {
    const QPoint p = w->mapToGlobal(local.topLeft());
    return QString("ok %1 %2 %3 %4").arg(p.x()).arg(p.y()).arg(local.width()).arg(local.height());
  }
  static QString Rect(QWidget* w) { return Rect(w, w->rect()); }
  QString Row(const char* text) {
    QTreeWidgetItem* item = tree_->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    return Rect(tree_->viewport(), tree_->visualItemRect(item));
  }

  QWidget window_;
  QPushButton* save_ = nullptr;
  QWidget* right_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QWidget* drawn_ = nullptr;
};

TEST_F(ProbeWindow, AnswersWhereNamedControlsAreAndWhyNot) {
  struct Case {
    const char* request;
    QString answer;
  };
  const Case cases[] = {
      {"where save", Rect(save_)},
      // A button's text, without its mnemonic, is its accessible name.
      {"where Browse...", Rect(window_.findChildren<QPushButton*>().at(1))},
      {"where ghost", "error hidden ghost"},
      {"where locked", "error disabled locked"},
      {"where nothing", "error missing nothing"},
      {"where right/ok", Rect(right_)},
      {"where Probe Test/save", Rect(save_)},
      {"where left/save", "error missing left/save"},
      // Parts a window draws itself, by name and by caption, in the window's coordinates.
      {"where obj303", Rect(drawn_, QRect(10, 5, 50, 40))},
      {"where toolbar/Configuration", Rect(drawn_, QRect(10, 5, 50, 40))},
      {"where obj305", "error disabled obj305"},
      {"where obj306", "error hidden obj306"},
      // Rows of an item view, a collapsed one hidden.
      {"item tree Gate", Row("Gate")},
      {"item tree Roof", Row("Roof")},
      {"item tree Chimney", "error hidden tree Chimney"},
      {"item tree Barn", "error no-row tree Barn"},
      // A row whose text holds the words, when none shows them alone.
      {"item tree 10.0.0.1", Row("CH01 - Gates [10.0.0.1]")},
      {"item save Gate", "error not-a-view save"},
      {"item ghost Gate", "error hidden ghost"},
      {"where", "error unknown-request"},
      {"click save", "error unknown-request"},
  };
  for (const Case& c : cases) EXPECT_EQ(gui::E2eProbe::Answer(c.request), c.answer) << c.request;
}

// What a named control shows: an edit's text, a label's (its lines joined, one answer a line),
// a button's; a control without words and one not shown are said as such.
TEST_F(ProbeWindow, ReadsTheTextANamedControlShows) {
  auto* layout = static_cast<QVBoxLayout*>(window_.layout());
  auto* size = new QLineEdit("12");
  size->setObjectName("size");
  auto* drive = new QLabel("3GB / 4GB\nfree");
  drive->setObjectName("drive");
  layout->addWidget(size);
  layout->addWidget(drive);
  QApplication::processEvents();
  const std::pair<const char*, QString> cases[] = {
      {"text size", "ok 12"},
      {"text mainWindow/drive", "ok 3GB / 4GB free"},
      {"text save", "ok Save"},
      {"text tree", "error no-text tree"},
      {"text ghost", "error hidden ghost"},
      {"text nothing", "error missing nothing"},
      {"text", "error unknown-request"},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(gui::E2eProbe::Answer(request), answer) << request;
  size->setText("7");
  EXPECT_EQ(gui::E2eProbe::Answer("text size"), "ok 7") << "read when asked";
}

// Two boxes with the same title: each is found by what it says, a window by a control of its
// own (disabled or not); neither by words or names shown nowhere.
TEST_F(ProbeWindow, FindsAWindowByItsControlOrABoxByItsWords) {
  QWidget exitBox, failedBox;
  for (QWidget* box : {&exitBox, &failedBox}) box->setWindowTitle("Trelo");
  auto* ask = new QLabel("Are you sure\nto exit?", &exitBox);
  new QLabel("Open the Web Server Failed.", &failedBox);
  auto* hidden = new QLabel("Never shown", &failedBox);
  hidden->hide();
  ask->setObjectName("question");
  exitBox.move(500, 30);
  failedBox.move(700, 30);
  exitBox.show();
  failedBox.show();
  QApplication::processEvents();
  auto id = [](QWidget& w) { return "ok " + QString::number(w.winId()); };
  const std::pair<const char*, QString> cases[] = {
      {"box sure to exit", id(exitBox)},
      {"box Web Server Failed", id(failedBox)},
      {"box Never shown", "error no-box Never shown"},
      {"box Reboot", "error no-box Reboot"},
      {"window question", id(exitBox)},
      {"window save", id(window_)},
      {"window locked", id(window_)},
      {"window ghost", "error hidden ghost"},
      {"window nothing", "error missing nothing"},
      {"box", "error unknown-request"},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(gui::E2eProbe::Answer(request), answer) << request;
  exitBox.hide();
  EXPECT_EQ(gui::E2eProbe::Answer("box sure to exit"), "error no-box sure to exit");
}

TEST_F(ProbeWindow, FindsTheEntriesOfAnOpenMenu) {
  QMenu menu;
  menu.addAction("Page &1");
  menu.addSeparator();
  menu.addAction("Page 2")->setEnabled(false);
  EXPECT_EQ(gui::E2eProbe::Answer("where Page 1"), "error hidden Page 1") << "a closed menu";
  menu.popup(QPoint(100, 100));
  QApplication::processEvents();
  QAction* first = menu.actions().at(0);
  EXPECT_EQ(gui::E2eProbe::Answer("where Page 1"), Rect(&menu, menu.actionGeometry(first)));
  EXPECT_EQ(gui::E2eProbe::Answer("where Page 2"), "error disabled Page 2");
  menu.hide();
}

TEST_F(ProbeWindow, ListsOnlyVisibleNames) {
  const QString list = gui::E2eProbe::Answer("list");
  ASSERT_TRUE(list.startsWith("ok ")) << list.toStdString();
  const QStringList names = list.mid(3).split('\t');
  for (const char* shown : {"mainWindow", "save", "Browse...", "locked", "tree", "obj303", "Exit"})
    EXPECT_TRUE(names.contains(shown)) << shown;
  for (const char* hidden : {"ghost", "obj306", "Gone"}) EXPECT_FALSE(names.contains(hidden)) << hidden;
}

// A control cut by its window's edge (a box whose OK sits half outside it) is named with where
// it is and in which window; rows of a scrolled view are not controls of their own.
TEST_F(ProbeWindow, NamesTheControlsCutByTheirWindowsEdge) {
  EXPECT_EQ(gui::E2eProbe::Answer("outside"), "ok");
  auto* stray = new QPushButton("OK", &window_);
  stray->setObjectName("stray");
  stray->setGeometry(window_.width() - 40, window_.height() - 20, 80, 40);
  stray->show();
  QApplication::processEvents();
  const QString cut = gui::E2eProbe::Answer("outside");
  const QPoint at = stray->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(cut, QString("error outside stray %1 %2 80 40 in Probe Test").arg(at.x()).arg(at.y()));
  stray->move(10, 10);
  QApplication::processEvents();
  EXPECT_EQ(gui::E2eProbe::Answer("outside"), "ok");
  delete stray;

  // A drawn part whose rect keeps a margin past the window's left edge: only what it draws counts.
  auto* parts = drawn_->findChild<DrawnParts*>();
  ASSERT_NE(parts, nullptr);
  const int left = -drawn_->mapTo(&window_, QPoint(0, 0)).x();
  struct Case {
    int drawnLeft;
    bool cut;
  } cases[] = {{left, false}, {left + 3, false}, {left - 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawnLeft - left);
    parts->more = {QVariantMap{{"name", "obj307"}, {"accessibleName", "Logo"}, {"rect", QRect(left - 4, 1, 58, 48)},
                               {"drawn", QRect(c.drawnLeft, 5, 50, 40)}, {"visible", true}, {"enabled", true}}};
    const QPoint at = drawn_->mapToGlobal(QPoint(c.drawnLeft, 5));
    EXPECT_EQ(gui::E2eProbe::Answer("outside"),
              c.cut ? QString("error outside obj307 %1 %2 50 40 in Probe Test").arg(at.x()).arg(at.y()) : QString("ok"));
  }
  parts->more.clear();
}

// Reads one answer line while the event loop serves the probe.
QString Ask(QLocalSocket& socket, const QByteArray& request) {
  socket.write(request);
  QDeadlineTimer deadline(10000);
  while (!socket.canReadLine() && !deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  return QString::fromUtf8(socket.readLine()).trimmed();
}

TEST_F(ProbeWindow, ServesLinesOnAPrivateSocket) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
  const QString path = dir.filePath("probe");
  QString why;
  auto probe = gui::E2eProbe::Listen(path, &why);
  ASSERT_TRUE(probe) << why.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  QLocalSocket socket;
  socket.connectToServer(path);
  ASSERT_TRUE(socket.waitForConnected(5000));
  EXPECT_EQ(Ask(socket, "where save\n"), Rect(save_));
  // Two requests in one write get two answers, in order.
  socket.write("where ghost\nwhere locked\n");
  EXPECT_EQ(Ask(socket, ""), "error hidden ghost");
  EXPECT_EQ(Ask(socket, ""), "error disabled locked");
  // "idle" is answered in its turn, the request after it once it is.
  socket.write("idle\nwhere save\n");
  EXPECT_EQ(Ask(socket, ""), "ok");
  EXPECT_EQ(Ask(socket, ""), Rect(save_));
  // Reading changes nothing.
  EXPECT_FALSE(save_->isDown());
  EXPECT_TRUE(tree_->selectedItems().isEmpty());
  // A line longer than any request ends the connection.
  socket.write(QByteArray(4096, 'x'));
  QDeadlineTimer deadline(10000);
  while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_NE(socket.state(), QLocalSocket::ConnectedState);

}

TEST(Probe, ReplacesASocketAnEarlierRunLeft) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
  const QByteArray path = QFile::encodeName(dir.filePath("probe"));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  QString why;
  auto probe = gui::E2eProbe::Listen(QFile::decodeName(path), &why);
  ASSERT_TRUE(probe) << why.toStdString();
  QLocalSocket socket;
  socket.connectToServer(QFile::decodeName(path));
  ASSERT_TRUE(socket.waitForConnected(5000));
  EXPECT_EQ(Ask(socket, "bogus\n"), "error unknown-request");
}

TEST(Probe, RefusesPlacesOthersCanTouch) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = QFile::encodeName(dir.path());
  QString why;
  // A folder others may write to.
  ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
  EXPECT_FALSE(gui::E2eProbe::Listen(dir.filePath("probe"), &why));
  EXPECT_TRUE(why.contains("not this user's alone")) << why.toStdString();
  // A file at the path that is not a socket stays as it is.
  ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
  QFile keep(dir.filePath("notes"));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("keep me");
  keep.close();
  EXPECT_FALSE(gui::E2eProbe::Listen(keep.fileName(), &why));
  ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
  EXPECT_EQ(keep.readAll(), "keep me");
  EXPECT_FALSE(gui::E2eProbe::Listen(dir.filePath("absent/probe"), &why));
}

TEST(Probe, NothingRunsWithoutTheVariable) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
  const QString path = dir.filePath("probe");
  qunsetenv(gui::kE2eProbeVariable);
  EXPECT_FALSE(gui::ProbeRequested());
  EXPECT_FALSE(gui::E2eProbe::FromEnvironment());
  qputenv(gui::kE2eProbeVariable, "");
  EXPECT_FALSE(gui::ProbeRequested());
  EXPECT_FALSE(gui::E2eProbe::FromEnvironment());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  // Named, it listens there.
  qputenv(gui::kE2eProbeVariable, QFile::encodeName(path));
  EXPECT_TRUE(gui::ProbeRequested());
  auto probe = gui::E2eProbe::FromEnvironment();
  EXPECT_TRUE(probe);
  EXPECT_TRUE(QFile::exists(path));
  qunsetenv(gui::kE2eProbeVariable);
}

// One request to a probe at `path` over a connection of its own, as the scenarios send it:
// the answer line, without its end.
std::string AskProbe(const std::string& path, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  timeval bound{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, (request + "\n").data(), request.size() + 1) == ssize_t(request.size() + 1)) {
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
  }
  ::close(fd);
  return answer;
}

// Under a real X server: a click xdotool made has reached its button, and the 400 ms of work the
// click does on the GUI thread are over, when "idle" is answered; the scenarios rely on it in
// place of a fixed wait after each click.
TEST(ProbeUnderX, IdleIsAnsweredOnceTheClickIsHandled) {
  using namespace std::chrono_literals;
  if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  testsupport::XvfbServer x("800x600x24");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
  const std::string path = QFile::encodeName(dir.filePath("probe")).toStdString();
  testsupport::ChildProcess window({TRELO_PROBE_X_WINDOW, path},
                                   {.input = true, .env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display()}});
  ASSERT_EQ(window.ReadLine(30s), "ready");
  std::string slow = AskProbe(path, "where slow");
  for (int i = 0; i < 100 && slow.rfind("ok ", 0) != 0; ++i) {
    std::this_thread::sleep_for(100ms);  // the window is mapped a moment after it was shown
    slow = AskProbe(path, "where slow");
  }
  ASSERT_EQ(slow.rfind("ok ", 0), 0u) << slow;
  int bx = 0, by = 0, bw = 0, bh = 0;
  ASSERT_EQ(std::sscanf(slow.c_str(), "ok %d %d %d %d", &bx, &by, &bw, &bh), 4);
  EXPECT_EQ(AskProbe(path, "where done"), "error hidden done");

  const std::string display = "DISPLAY=" + x.Display();
  testsupport::ProcessOptions options;
  options.env = {display};
  ASSERT_EQ(testsupport::RunProcess({"xdotool", "mousemove", std::to_string(bx + bw / 2), std::to_string(by + bh / 2)},
                                    options).exit_code, 0);
  EXPECT_EQ(AskProbe(path, "idle"), "ok");
  ASSERT_EQ(testsupport::RunProcess({"xdotool", "click", "1"}, options).exit_code, 0);
  EXPECT_EQ(AskProbe(path, "idle"), "ok");
  EXPECT_EQ(AskProbe(path, "where done").rfind("ok ", 0), 0u) << "answered before the click's work was over";
  window.CloseInput();
  EXPECT_EQ(window.Wait(), 0);
}

}  // namespace

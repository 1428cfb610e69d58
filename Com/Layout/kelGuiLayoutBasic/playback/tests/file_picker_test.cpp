// The open/save and folder pickers as an operator meets them under the client's defaults: typing
// a folder whose files never answer a read (/proc holds /proc/kmsg) leaves the GUI thread
// turning, and the pickers, the boxes they raise and the report lists are dark, not Qt's light
// defaults.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/style.h"
#include "platform/gui/theme.h"

namespace {

QApplication* StyledApp() {
  QApplication* app = layout_test::App();
  gui::ApplyClientDefaults(*app);  // what the program does at start
  return app;
}

// How light a picture is: its mean grey (0 black, 1 white) and the share of nearly white pixels.
struct Lightness {
  double mean = 0;
  double white_share = 0;
};
Lightness Measure(const QImage& image) {
  const QImage img = image.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  long white = 0;
  const long n = static_cast<long>(img.width()) * img.height();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int g = qGray(img.pixel(x, y));
      sum += g;
      if (g > 200) ++white;
    }
  return n ? Lightness{sum / n / 255.0, static_cast<double>(white) / n} : Lightness{};
}
void ExpectDark(const QImage& image, const char* what) {
  ASSERT_FALSE(image.isNull()) << what;
  const Lightness l = Measure(image);
  EXPECT_LT(l.mean, 0.3) << what << ": a light form";
  EXPECT_LT(l.white_share, 0.05) << what << ": light areas";
}

// Ends the test program when the GUI thread stops turning for good: a blocked read would else
// hang the test until ctest gives up, saying nothing.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : thread_([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        std::fprintf(stderr, "the GUI thread is blocked in the file picker\n");
        std::abort();
      }
    }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// Types into the picker's name field a character at a time and keeps the event loop running a
// while after each: the longest the GUI thread went without turning, in ms.
qint64 LongestStallWhileTyping(QFileDialog* dialog, const QString& typed) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) return -1;
  edit->setFocus();
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer beat;
  beat.setInterval(10);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  beat.start();
  for (const QChar c : typed) {
    const qint64 before = clock.elapsed();
    QTest::keyClicks(edit, QString(c));
    longest = std::max(longest, clock.elapsed() - before);
    layout_test::Pump(150);
  }
  layout_test::Pump(1500);  // the folder's entries come in and the completer offers them
  return longest;
}

struct Picker {
  const char* name;
  std::function<int()> open;
};

TEST(FilePicker, TypingAFolderOfFilesThatNeverAnswerKeepsTheWindowTurning) {
  StyledApp();
  const Picker pickers[] = {
      {"folder picker", [] { std::u16string f = u"/tmp"; return playback::BrowseForFolder(nullptr, f); }},
      {"open picker", [] { std::u16string f = u"/tmp/x.jpg"; return playback::BrowseForFile(nullptr, f, {}, false); }},
      {"save picker",
       [] { std::u16string f = u"/tmp/x.jpg"; return playback::BrowseForFile(nullptr, f, {{"JPEG", "*.jpg"}}, true); }},
  };
  for (const Picker& picker : pickers) {
    SCOPED_TRACE(picker.name);
    qint64 stall = -2;
    {
      gui::ScopedDialogAnswerer answer([&](QDialog* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->show();
        Watchdog watchdog(60);
        stall = LongestStallWhileTyping(dialog, QStringLiteral("/proc/kms"));
        return int(QDialog::Rejected);
      });
      EXPECT_EQ(picker.open(), 0);
    }
    EXPECT_GE(stall, 0) << "no name field in the picker";
    // A generous bound for a loaded machine; the fault was a GUI thread blocked for good.
    EXPECT_LT(stall, 3000) << "the GUI thread stood still for " << stall << " ms";
  }
}

TEST(FilePicker, PickerAndTheBoxItRaisesAreDark) {
  StyledApp();
  bool boxSeen = false;
  gui::ScopedDialogAnswerer answer([&](QDialog* d) {
    auto* dialog = qobject_cast<QFileDialog*>(d);
    if (!dialog) return int(QDialog::Rejected);
    dialog->resize(700, 450);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    layout_test::Pump(300);
    ExpectDark(dialog->grab().toImage(), "the folder picker");
    // A folder that is not there: the picker says so in a box of its own.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) {
      ADD_FAILURE() << "no name field";
      return int(QDialog::Rejected);
    }
    edit->setText(QStringLiteral("/tmp/trelo-no-such-folder-%1").arg(QCoreApplication::applicationPid()));
    QTimer::singleShot(0, dialog, [&] {
      layout_test::PumpUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                             10000);
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxSeen = true;
        layout_test::Pump(200);
        ExpectDark(box->grab().toImage(), "the picker's message box");
        box->reject();
      }
    });
    QTest::keyClick(edit, Qt::Key_Return);  // the typed name taken, as OK takes it
    layout_test::Pump(300);
    return int(QDialog::Rejected);
  });
  std::u16string folder = u"/tmp";
  EXPECT_EQ(playback::BrowseForFolder(nullptr, folder), 0);
  EXPECT_TRUE(boxSeen) << "no box for a folder that is not there";
}

TEST(FilePicker, MessageBoxesAndReportListsAreDark) {
  StyledApp();
  std::map<QAbstractButton*, int> ids;
  std::unique_ptr<QMessageBox> box =
      gui::BuildMessageBox({nullptr, QStringLiteral("Delete the camera \"Gate\"?"), QStringLiteral("Trelo"),
                            MB_YESNO | MB_ICONQUESTION},
                           &ids);
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  ExpectDark(box->grab().toImage(), "a message box");

  QWidget page;
  page.resize(420, 200);
  auto* list = new QTreeWidget(&page);
  list->setGeometry(10, 10, 400, 180);
  list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("IP Address")});
  ApplyReportListLook(list);
  for (int i = 0; i < 5; ++i) new QTreeWidgetItem(list, {QStringLiteral("Camera %1").arg(i), QStringLiteral("10.0.0.1")});
  list->setCurrentItem(list->topLevelItem(1));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const QImage shown = list->grab().toImage();
  ExpectDark(shown, "a report list");
  // The selected row carries the selection colour; another row does not.
  const QRect selected = list->visualItemRect(list->topLevelItem(1)), other = list->visualItemRect(list->topLevelItem(3));
  const QPoint offset = list->viewport()->mapTo(list, QPoint(0, 0));
  const int x = list->viewport()->width() - 12;  // right of the short texts
  const QColor sel = shown.pixelColor(QPoint(x, selected.center().y()) + offset);
  const QColor plain = shown.pixelColor(QPoint(x, other.center().y()) + offset);
  EXPECT_EQ(sel, QColor::fromRgba(gui::theme::kHighlight)) << sel.name().toStdString();
  EXPECT_NE(plain, sel);
}

}  // namespace

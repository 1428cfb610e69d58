/*
 * Checks the colour, dialog-unit, string, picture, message-box and dialog helpers of the GUI layer
 * without anyone at a screen. The string tables registered at file scope are the data for the
 * string test; the picture tests read picture 202, with 999 standing for one that does not exist.
 * The current language is shared by the whole process, so the tests that change it put English
 * back before they end. Where a person would have to answer a box or dialog, a scoped answerer
 * does it, and its end brings back the default answer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <set>
#include <thread>

#include "platform/gui/color_qt.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/win/window.h"

// Id 426 has an English text and no Chinese one, which forces the fallback. Id 425 is in both
// modules with different texts, so a lookup that ignored the module name would show.
TRELO_STRING_TABLE(guitest, English, {{425, "The program will restart."}, {426, "Only English"}})
TRELO_STRING_TABLE(guitest, SimplifiedChinese, {{425, "\xe7\xa8\x8b\xe5\xba\x8f\xe5\xb0\x86\xe9\x87\x8d\xe6\x96\xb0\xe5\x90\xaf\xe5\x8a\xa8\xe3\x80\x82"}})
TRELO_STRING_TABLE(guitest, TraditionalChinese, {{425, "\xe7\xa8\x8b\xe5\xbc\x8f\xe5\xb0\x87\xe9\x87\x8d\xe6\x96\xb0\xe5\x95\x9f\xe5\x8b\x95\xe3\x80\x82"}})
TRELO_STRING_TABLE(othermodule, English, {{425, "Other module"}, {900, "Elsewhere"}})

namespace {

// A COLORREF holds its bytes as 0x00BBGGRR and an ARGB as 0xAARRGGBB, so red and blue change
// places: 0x00336699 is blue 0x33, green 0x66, red 0x99 and becomes 0xFF996633. The pure green and
// black rows look the same either way; the other rows catch a missing swap.
TEST(Colors, ColorrefAndArgbConvertBothWays) {
  struct Case {
    COLORREF ref;
    gui::ARGB argb;
    uint8_t r, g, b;
  } cases[] = {{0x000000FF, 0xFFFF0000, 255, 0, 0},
               {0x0000FF00, 0xFF00FF00, 0, 255, 0},
               {0x00FF0000, 0xFF0000FF, 0, 0, 255},
               {0x00336699, 0xFF996633, 0x99, 0x66, 0x33},
               {0x00000000, 0xFF000000, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(RGB(c.r, c.g, c.b), c.ref);
    EXPECT_EQ(gui::ArgbFromColorref(c.ref), c.argb);
    EXPECT_EQ(gui::ColorrefFromArgb(c.argb), c.ref);
    EXPECT_EQ(gui::ToColorref(gui::ToQColor(c.ref)), c.ref);
    EXPECT_EQ(gui::ToQColor(c.ref).red(), c.r);
    EXPECT_EQ(gui::ToArgb(gui::ToQColorArgb(c.argb)), c.argb);
  }
  // Without a second argument the alpha is 0xFF, as in the cases above. The way back drops alpha,
  // since a COLORREF has no place for it.
  EXPECT_EQ(gui::ArgbFromColorref(RGB(1, 2, 3), 0x80), 0x80010203u);
  EXPECT_EQ(gui::ColorrefFromArgb(0x80010203), RGB(1, 2, 3));
  EXPECT_EQ(gui::ToQColorArgb(0x80010203).alpha(), 0x80);
}

TEST(DialogUnits, FixedBaseUnits) {
  struct Case {
    int dlu, x, y;
  } cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 3, 3}, {4, 6, 7}, {7, 11, 11}, {8, 12, 13}, {14, 21, 23}, {50, 75, 81}, {-3, -5, -5}};
  for (const auto& c : cases) {
    EXPECT_EQ(gui::DluToPixelsX(c.dlu), c.x) << c.dlu;
    EXPECT_EQ(gui::DluToPixelsY(c.dlu), c.y) << c.dlu;
  }
  // Width follows the horizontal scale and height the vertical one: 50 gives 75 and not 81, 14
  // gives 23 and not 21.
  EXPECT_EQ(gui::DialogRect(7, 7, 50, 14), QRect(11, 11, 75, 23));
}

TEST(Strings, LanguagesFallbackAndModules) {
  gui::SetLanguage(gui::Language::English);
  EXPECT_EQ(gui::LoadString(425, "guitest"), "The program will restart.");
  gui::SetLanguage(gui::Language::SimplifiedChinese);
  EXPECT_EQ(gui::LoadString(425, "guitest"), QString::fromUtf8("\xe7\xa8\x8b\xe5\xba\x8f\xe5\xb0\x86\xe9\x87\x8d\xe6\x96\xb0\xe5\x90\xaf\xe5\x8a\xa8\xe3\x80\x82"));
  EXPECT_EQ(gui::LoadString(426, "guitest"), "Only English");  // falls back to English
  gui::SetLanguage(gui::Language::TraditionalChinese);
  EXPECT_EQ(gui::LoadStringU16(425, "guitest"), u"\u7a0b\u5f0f\u5c07\u91cd\u65b0\u555f\u52d5\u3002");
  // The language is still Traditional Chinese here, and this module has just an English table, so
  // the fallback works within the named module too.
  EXPECT_EQ(gui::LoadString(425, "othermodule"), "Other module");
  EXPECT_EQ(gui::LoadString(900), "Elsewhere");  // any module
  // Naming a module confines the search to it: the text exists elsewhere, yet the result is empty.
  EXPECT_EQ(gui::LoadString(900, "guitest"), "");
  EXPECT_FALSE(gui::HasString(12345));
  gui::SetLanguage(gui::Language::English);

  // For Chinese the region or the script decides, with either separator and with or without a
  // character set behind it. Names that are not Chinese, "C" and the empty name give English.
  struct Case {
    const char* name;
    gui::Language lang;
  } locales[] = {{"zh_CN.UTF-8", gui::Language::SimplifiedChinese}, {"zh-Hans", gui::Language::SimplifiedChinese},
                 {"zh_SG", gui::Language::SimplifiedChinese},       {"zh_TW.UTF-8", gui::Language::TraditionalChinese},
                 {"zh_HK", gui::Language::TraditionalChinese},      {"zh-Hant-TW", gui::Language::TraditionalChinese},
                 {"en_US.UTF-8", gui::Language::English},           {"C", gui::Language::English},
                 {"", gui::Language::English}};
  for (const auto& c : locales) EXPECT_EQ(gui::LanguageFromLocaleName(c.name), c.lang) << c.name;
}

TEST(Pictures, PngByNumericIdInTheCurrentLanguage) {
  gui::SetLanguage(gui::Language::English);
  EXPECT_EQ(gui::PngPath(202), ":/png/202.png");
  QImage img = gui::LoadPngImage(202);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(3, 2));
  // The pixel at (1, 1) tells the two forms of the picture apart: red in the common one, green in
  // the Simplified Chinese one.
  EXPECT_EQ(img.pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_FALSE(gui::LoadPng(202).isNull());
  EXPECT_FALSE(gui::IsPlaceholder(img));

  // A picture with a form of its own in the language takes it; others keep the common form.
  gui::SetLanguage(gui::Language::SimplifiedChinese);
  EXPECT_EQ(gui::PngPath(202), ":/png/zh_CN/202.png");
  EXPECT_EQ(gui::LoadPngImage(202).pixelColor(1, 1), QColor(0, 255, 0));
  gui::SetLanguage(gui::Language::TraditionalChinese);
  EXPECT_EQ(gui::PngPath(202), ":/png/202.png");
  EXPECT_EQ(gui::LoadPngImage(202).pixelColor(1, 1), QColor(255, 0, 0));
  gui::SetLanguage(gui::Language::English);
}

TEST(Pictures, MissingIdDrawsALabelledPlaceholderAndTracesOnce) {
  EXPECT_FALSE(gui::HasPng(999));
  EXPECT_TRUE(gui::HasPng(202));
  // HasPng(999) ran before the capture begins, so asking whether a picture exists must not use up
  // its one trace line, or the search below would find nothing.
  testing::internal::CaptureStderr();
  QImage img = gui::LoadPngImage(999);
  QImage again = gui::LoadPngImage(999, QSize(120, 40));
  QPixmap pix = gui::LoadPng(999);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(gui::kPlaceholderSide, gui::kPlaceholderSide));
  EXPECT_EQ(again.size(), QSize(120, 40));
  EXPECT_FALSE(pix.isNull());
  EXPECT_TRUE(gui::IsPlaceholder(img));
  EXPECT_TRUE(gui::IsPlaceholder(again));
  // Visible: hatched, not one flat colour.
  std::set<QRgb> colours;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
  // A flat fill would give one colour; at least four are wanted here.
  EXPECT_GT(colours.size(), 3u);
  // One trace line for the id, however often it is asked for.
  size_t first = err.find("picture png 999 is missing");
  ASSERT_NE(first, std::string::npos) << err;
  // The search goes on one character past the first hit, so that hit is not found again. Three
  // loads of 999 ran during the capture.
  EXPECT_EQ(err.find("picture png 999 is missing", first + 1), std::string::npos) << err;
  // Raw bytes have no placeholder: a missing resource comes back empty.
  EXPECT_TRUE(gui::LoadResourceBytes("jpg", 352).isEmpty());
}

// Windows are built from kept pictures: decoded once (ahead, on a worker, as the program starts
// them), every later call shares the same pixels instead of decoding the file again.
TEST(Pictures, DecodedOnceAheadOnAWorkerAndSharedAfterwards) {
  gui::SetLanguage(gui::Language::English);
  int decoded = 0;
  // Joined at once, so the count is written and the pictures are ready before the GUI thread looks
  // at them.
  std::thread([&] { decoded = gui::DecodeAllPictures(); }).join();
  EXPECT_GE(decoded, 1);
  EXPECT_TRUE(gui::PictureDecoded(202));
  EXPECT_FALSE(gui::PictureDecoded(999)) << "a missing picture is no kept picture";
  const QImage first = gui::LoadPngImage(202);
  // Two QImages have the same cache key when they share one block of pixels; a second decoding
  // would have a key of its own.
  EXPECT_EQ(gui::LoadPngImage(202).cacheKey(), first.cacheKey()) << "decoded again";
  EXPECT_EQ(gui::LoadPng(202).size(), first.size());
  // A change a caller makes to its copy stays its own.
  QImage mine = gui::LoadPngImage(202);
  // Writing to a shared QImage first gives it its own copy of the pixels, so the kept picture
  // stays red at this point.
  mine.setPixelColor(1, 1, Qt::blue);
  EXPECT_EQ(gui::LoadPngImage(202).pixelColor(1, 1), QColor(255, 0, 0));
}

TEST(MessageBoxes, TestsAnswerThemAndHeadlessNeverHangs) {
  EXPECT_EQ(gui::MessageBoxButtons(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
  // MB_DEFBUTTON2 counts in the order of the buttons: Yes is the first, No the second.
  EXPECT_EQ(gui::MessageBoxDefault(MB_YESNO | MB_DEFBUTTON2), IDNO);
  // No answerer, offscreen: the default button, at once.
  EXPECT_EQ(gui::ShowMessageBox(nullptr, "Delete?", "Trelo", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(gui::ShowMessageBox(nullptr, "Done", "Trelo", MB_OK), IDOK);

  QWidget owner;
  // Gives the widget a handle, so that the MessageBoxW call below can be traced back to this
  // widget as its parent.
  HWND h = win::CreateObjectWindow(&owner, [](MSG&) -> LRESULT { return 0; });
  std::vector<gui::MessageBoxRequest> seen;
  {
    // IDRETRY is also the first button of the box, so the result alone would not prove that the
    // answerer was asked; the recorded request does.
    gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
      seen.push_back(q);
      return IDRETRY;
    });
    EXPECT_EQ(MessageBoxW(h, u"Disk \u6eff", u"Trelo", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].parent, &owner);
  EXPECT_EQ(seen[0].text, QString::fromUtf16(u"Disk \u6eff"));
  EXPECT_EQ(seen[0].flags, MB_RETRYCANCEL | MB_ICONWARNING);
  // With the answerer still in place this would be IDRETRY.
  EXPECT_EQ(gui::ShowMessageBox(nullptr, "after", "", MB_OKCANCEL), IDOK);  // answerer gone
}

TEST(Dialogs, AnsweredOrRejectedWithoutAScreen) {
  QDialog dialog;
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName("ctl201");
  EXPECT_EQ(gui::ExecDialog(&dialog), QDialog::Rejected);
  {
    // Plays the user: fills in the field, found by its object name, and returns the result the
    // dialog is to end with.
    gui::ScopedDialogAnswerer answer([](QDialog* d) {
      d->findChild<QLineEdit*>("ctl201")->setText("admin");
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(gui::ExecDialog(&dialog), QDialog::Accepted);
  }
  EXPECT_EQ(edit->text(), "admin");
  // The answerer just returned a number; ExecDialog also has to store it in the dialog for callers
  // that read result() afterwards.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace

// Helpers of the layout component: version texts, dates, addresses, the time-zone caption, the
// download, window shaping and placement, input character sets, reply keys, resources and files,
// the page list, the operation-log texts, and the picture holder with its fit.
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Media/avmedia/tests/small_disk.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/messages.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- versions and dates

TEST(Versions, ParseAndCompare) {
  // The result is 1 when the text holds one to three parts. A fourth part turns it to 0 but the
  // first three numbers stay filled in, so a caller that ignores the result still sees 1.2.3. A
  // part that is no number, as in 2.x, counts and reads as 0; empty and null texts give count 0.
  struct Case {
    const char16_t* text;
    int result, count;
    int numbers[4];
  } cases[] = {
      {u"1.2.3", 1, 3, {1, 2, 3, 0}},     {u"1.2.3.4", 0, 3, {1, 2, 3, 0}}, {u"1.1.68", 1, 3, {1, 1, 68, 0}},
      {u"7", 1, 1, {7, 0, 0, 0}},         {u"2.x", 1, 2, {2, 0, 0, 0}},     {u"", 0, 0, {0, 0, 0, 0}},
      {nullptr, 0, 0, {0, 0, 0, 0}},      {u"10.0", 1, 2, {10, 0, 0, 0}},
      {u"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16", 0, 3, {1, 2, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? text::Utf16ToUtf8(c.text) : "(null)");
    VersionSpan v;
    EXPECT_EQ(ParseVersion(&v, c.text), c.result);
    EXPECT_EQ(v.count, c.count);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.numbers[i], c.numbers[i]) << i;
  }
  // A text longer than the span keeps its first 31 characters.
  VersionSpan v;
  ParseVersion(&v, u"1234567890123456789012345678901234567890");
  EXPECT_EQ(v.length, 31);

  // Missing parts count as 0, so 1.2 equals 1.2.0. Parts compare as numbers and not as text, which
  // puts 1.10 above 1.9.
  struct Compare {
    const char16_t *a, *b;
    int result;
  } compares[] = {{u"1.2", u"1.2.0", 0},     {u"1.2.1", u"1.2", 1}, {u"1.1.68", u"1.1.70", -1},
                  {u"2", u"1.9.9", 1},       {u"1.10", u"1.9", 1},  {u"0.0.1", u"0.0.1", 0}};
  for (const auto& c : compares) {
    VersionSpan a, b;
    ParseVersion(&a, c.a);
    ParseVersion(&b, c.b);
    EXPECT_EQ(CompareVersion(a, b), c.result) << text::Utf16ToUtf8(c.a) << " vs " << text::Utf16ToUtf8(c.b);
    // Swapping the sides must flip the sign, and equal versions give 0 both ways.
    EXPECT_EQ(CompareVersion(b, a), -c.result);
  }

  // This parser fills four numbers and drops what follows, so the 9 is lost. The null call reuses
  // the same array to show that the old 4, 3, 2, 1 are overwritten with zeros.
  int n[4];
  ParseComponentVersion(u"4.3.2.1.9", n);
  EXPECT_EQ((std::vector<int>{n[0], n[1], n[2], n[3]}), (std::vector<int>{4, 3, 2, 1}));
  ParseComponentVersion(nullptr, n);
  EXPECT_EQ((std::vector<int>{n[0], n[1], n[2], n[3]}), (std::vector<int>{0, 0, 0, 0}));
  const std::u16string mine = GetModuleVersionText();
  ParseComponentVersion(mine.c_str(), n);
  EXPECT_EQ(std::count(mine.begin(), mine.end(), u'.'), 3) << text::Utf16ToUtf8(mine);

  // Each call returns one number and moves the cursor past the separator. At the end of the text
  // the cursor rests on the terminator, and a further call returns 0 without moving beyond it.
  const char16_t* cursor = u"12:34";
  EXPECT_EQ(NextNumber(&cursor, u':'), 12);
  EXPECT_EQ(NextNumber(&cursor, u':'), 34);
  EXPECT_EQ(*cursor, u'\0');
  EXPECT_EQ(NextNumber(&cursor, u':'), 0);
}

TEST(Dates, SlashDates) {
  struct Case {
    const char16_t* text;
    int result;
    // The third field is the day of the week, which the parser leaves at 0. The order is year,
    // month, weekday, day, hour, minute, second, milliseconds.
    SYSTEMTIME t;
  } cases[] = {
      {u"2014/7/1", 1, {2014, 7, 0, 1, 0, 0, 0, 0}},
      {u"2014/07/01 13:05:09", 1, {2014, 7, 0, 1, 13, 5, 9, 0}},
      {u"2024/12/31 23:59", 1, {2024, 12, 0, 31, 23, 59, 0, 0}},
      {u"0/7/1", 0, {}},
      {u"2014/0/1", 0, {2014, 0, 0, 0, 0, 0, 0, 0}},
      {u"", 0, {}},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t;
    // A leftover value shows that the parser clears the structure even when it fails: 0/7/1 must
    // come back as all zeros. A bad month fails later, after the year was stored, so 2014 remains.
    t.wYear = 77;
    EXPECT_EQ(ParseSlashDate(&t, c.text), c.result) << text::Utf16ToUtf8(c.text);
    // The structure is eight 16-bit fields without padding, so a byte comparison covers every
    // field.
    EXPECT_EQ(std::memcmp(&t, &c.t, sizeof t), 0) << text::Utf16ToUtf8(c.text);
  }
}

TEST(Layouts, TileCounts) {
  // The index is the layout type. Types 2 to 5 are the square grids 1, 4, 9 and 16, types 6 to 10
  // have mixed counts, and every other type tested, -1 included, has no tiles.
  const int expected[] = {0, 0, 1, 4, 9, 16, 6, 10, 13, 27, 33, 0, 0, 0};
  for (int type = 0; type < 14; ++type) EXPECT_EQ(LayoutTileCount(type), expected[type]) << type;
  EXPECT_EQ(LayoutTileCount(-1), 0);
}

// ---------------------------------------------------------------- addresses

TEST(Addresses, HostIpv4) {
  struct Case {
    const char16_t* text;
    uint32_t value;
  } cases[] = {
      {u"10.0.0.1", 0x0A000001},  {u"192.168.1.254", 0xC0A801FE}, {u"223.255.255.1", 0xDFFFFF01},
      {u"127.0.0.1", 0},          {u"0.1.2.3", 0},                {u"224.0.0.1", 0},
      {u"10.0.0.0", 0},           {u"10.0.0.255", 0},             {u"10.256.0.1", 0},
      {u"10.0.0", 0},             {u"10.0.0.1.5", 0},             {u"10..0.1", 0},
      {u"10.0.0.1 ", 0},          {u"a.b.c.d", 0},                {u"", 0},
      {u"0010.0.0.1", 0},         {u"-1.0.0.1", 0},               {nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidHostIpv4(c.text, 0), c.value) << (c.text ? text::Utf16ToUtf8(c.text) : "(null)");
    // The second argument makes no difference for any of these addresses.
    EXPECT_EQ(IsValidHostIpv4(c.text, 1), c.value);
  }
}

// Despite its name the function accepts host names with letters and inner hyphens. A label must
// not be empty or start or end with a hyphen, though one closing dot is allowed. Null gives 1
// while the empty text gives 0, so the two are not interchangeable.
TEST(Addresses, DigitsAndDotsLooksAtTheTextOnly) {
  struct Case {
    const char16_t* text;
    int result;
  } cases[] = {
      {u"192.168.0.1", 1}, {u"1.2", 1},           {u"pool.ntp.org", 1}, {u"time-a.nist.gov", 1}, {u"localhost", 1},
      {u"ntp.", 1},        {u"", 0},              {u"bad host", 0},     {u"-lead.example", 0},   {u"trail-.example", 0},
      {u"a..b", 0},        {u"x;rm -rf /", 0},    {u"\u6642\u9593.tw", 0}, {nullptr, 1},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) EXPECT_EQ(IsDigitsAndDots(c.text), c.result) << (c.text ? text::Utf16ToUtf8(c.text) : "(null)");
  // A label may have at most 63 characters: 64 are refused, and the same text one shorter passes.
  std::u16string long_label(64, u'a');
  EXPECT_EQ(IsDigitsAndDots(long_label.c_str()), 0);
  long_label.pop_back();
  EXPECT_EQ(IsDigitsAndDots(long_label.c_str()), 1);
  (void)start;
}

// ---------------------------------------------------------------- time zone

TEST(TimeZone, CaptionTellsEastFromWest) {
  // The expected texts hold the standard offset and abbreviation. Los Angeles must read PST and
  // Berlin CET on whatever day the test runs, daylight saving included. The half-hour zones check
  // the minutes on both sides of zero.
  struct Case {
    const char* tz;
    const char* caption;
  } cases[] = {
      {"America/Los_Angeles", "GMT -08:00 (PST)"}, {"Asia/Taipei", "GMT +08:00 (CST)"},
      {"UTC", "GMT +00:00 (UTC)"},                {"Asia/Kolkata", "GMT +05:30 (IST)"},
      {"America/St_Johns", "GMT -03:30 (NST)"},   {"Europe/Berlin", "GMT +01:00 (CET)"},
  };
  for (const auto& c : cases) {
    // The zone object lives for one pass of the loop, so the caption is formatted while that zone
    // is set.
    const testsupport::ScopedZone zone(c.tz);
    EXPECT_EQ(FormatTimeZoneName().toStdString(), c.caption) << c.tz;
  }
}

// ---------------------------------------------------------------- download

// python3 -m http.server on a free loopback port, serving a folder.
class HttpFolder {
 public:
  // The port is picked before the server starts, because the server takes it on its command line
  // and Url builds addresses from it.
  explicit HttpFolder(const std::string& folder) {
    port_ = testsupport::FreeLoopbackPort();
    server_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{testsupport::kPython, "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port_)},
        testsupport::ChildOptions{.out = testsupport::ChildOutput::kDiscard, .cwd = folder});
    // Ready when it answers.
    for (int i = 0; i < 200; ++i) {
      // Without its fail option curl exits with 0 for any HTTP answer, so this asks whether the
      // server is listening and not whether the page is good.
      if (testsupport::RunProcess({"curl", "-s", "-o", "/dev/null", Url("/")}).exit_code == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_ = 0;
  // Owning the process here ties the server's life to this object, which must therefore outlive
  // the downloads made through Url.
  std::unique_ptr<testsupport::ChildProcess> server_;
};

TEST(Download, UrlToFileMatchesTheServedBytes) {
  testsupport::TempDir served, out;
  std::string body;
  // 131 is odd, so the low byte runs through all 256 values before it repeats. The body thus
  // contains zero bytes and line ends, which a text-mode or string-based copy would damage.
  for (int i = 0; i < 300000; ++i) body.push_back(static_cast<char>((i * 131) & 0xFF));
  testsupport::WriteFile(served / "config.bin", body);
  HttpFolder http(served.path());
  const std::string target = out / "config.bin";
  EXPECT_EQ(DownloadUrlToFile(text::Utf8ToUtf16(http.Url("/config.bin")).c_str(), text::Utf8ToUtf16(target).c_str()), 0);
  EXPECT_EQ(testsupport::RunProcess({"cmp", served / "config.bin", target}).exit_code, 0);
  // The name with .part added must be gone after success as well as after failure.
  EXPECT_FALSE(fs::exists(target + ".part"));

  // Failures are failures, and leave nothing behind.
  const std::string missing = out / "missing.bin";
  // The server answers this path with an error page. That must count as a failure, and the page
  // must not be saved as if it were the file.
  EXPECT_LT(DownloadUrlToFile(text::Utf8ToUtf16(http.Url("/nothing-here")).c_str(), text::Utf8ToUtf16(missing).c_str()), 0);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(missing + ".part"));
  const std::string local = out / "local.bin";
  // The source file exists and is readable, so the failure comes from the file scheme being
  // refused and not from a missing file.
  EXPECT_LT(DownloadUrlToFile(text::Utf8ToUtf16("file://" + served / "config.bin").c_str(),
                              text::Utf8ToUtf16(local).c_str()),
            0);
  EXPECT_FALSE(fs::exists(local));
  EXPECT_LT(DownloadUrlToFile(u"", text::Utf8ToUtf16(local).c_str()), 0);
}

// ---------------------------------------------------------------- folders

TEST(Folders, ComponentFolderIsTwoPlainLevels) {
  testsupport::TempDir dir;
  std::u16string result;
  const std::u16string base = text::Utf8ToUtf16(dir.path());
  ASSERT_TRUE(CreateComponentFolder(&result, base, u"kelGuiLayoutBasic", u"1.0.2.3"));
  EXPECT_EQ(text::Utf16ToUtf8(result), dir / "kelGuiLayoutBasic/1.0.2.3");
  EXPECT_TRUE(fs::is_directory(text::Utf16ToUtf8(result)));
  ASSERT_TRUE(CreateComponentFolder(&result, base, u"kelGuiLayoutBasic", u"1.0.2.3"));  // again: no error
  // Each name must be one plain folder level. An empty name, a dot, a double dot or a slash in
  // either position is refused, which keeps the result exactly two levels below the base.
  for (auto bad : {std::pair<std::u16string, std::u16string>{u"..", u"1"}, {u"a/b", u"1"}, {u"x", u"../../etc"},
                   {u"", u"1"}, {u"x", u"."}}) {
    EXPECT_FALSE(CreateComponentFolder(&result, base, bad.first, bad.second)) << text::Utf16ToUtf8(bad.first);
  }
  EXPECT_FALSE(fs::exists(dir / "etc"));
}

// ---------------------------------------------------------------- windows

TEST(Windows, CapsulePlacementTitleAndThumb) {
  QWidget pill;
  pill.resize(200, 40);
  // At 200 x 40 the ends are half circles of about radius 20. (20, 20) lies near the centre of the
  // left one and stays, while (1, 1) and (198, 38) fall outside the curve. An empty or null window
  // gets no shape and returns 0.
  EXPECT_EQ(MakeCapsuleWindow(&pill), 1);
  const QRegion mask = pill.mask();
  EXPECT_TRUE(mask.contains(QPoint(100, 20)));
  EXPECT_TRUE(mask.contains(QPoint(20, 20)));
  EXPECT_FALSE(mask.contains(QPoint(1, 1)));    // the rounded corners are cut
  EXPECT_FALSE(mask.contains(QPoint(198, 38)));
  QWidget empty;
  empty.resize(0, 0);
  EXPECT_EQ(MakeCapsuleWindow(&empty), 0);
  EXPECT_EQ(MakeCapsuleWindow(nullptr), 0);

  QWidget login;
  login.setWindowTitle("Corvane Trelo Login");
  login.resize(300, 200);
  // A width and height of 0 keep the window's current size. The call also shows the window, which
  // was not visible before.
  PlaceWindow(&login, 40, 30, 0, 0);
  EXPECT_TRUE(login.isVisible());
  EXPECT_EQ(login.size(), QSize(300, 200));
  EXPECT_EQ(login.pos(), QPoint(40, 30));
  PlaceWindow(&login, 10, 20, 320, 240);
  EXPECT_EQ(login.geometry(), QRect(10, 20, 320, 240));
  // The title is compared without regard to case but as a whole, so its first word alone finds
  // nothing.
  EXPECT_EQ(FindWindowByTitle("corvane trelo LOGIN"), &login);
  EXPECT_EQ(FindWindowByTitle("Corvane"), nullptr);

  EXPECT_TRUE(HitThumb(QPoint(10, 20), QSize(21, 21), QPoint(10, 20)));
  // The far edge is position plus size, 10 + 21 = 31 and 20 + 21 = 41, and still counts as a hit.
  // One pixel further, or x 9 on the near side, misses.
  EXPECT_TRUE(HitThumb(QPoint(10, 20), QSize(21, 21), QPoint(31, 41)));  // edges included
  EXPECT_FALSE(HitThumb(QPoint(10, 20), QSize(21, 21), QPoint(32, 41)));
  EXPECT_FALSE(HitThumb(QPoint(10, 20), QSize(21, 21), QPoint(9, 25)));
}

TEST(Windows, PlaceBelowAnotherControl) {
  QWidget dialog;
  dialog.resize(400, 300);
  auto* panel = new QWidget(&dialog);
  panel->setGeometry(50, 40, 300, 200);
  auto* reference = new QPushButton("ref", panel);
  reference->setGeometry(20, 30, 100, 24);  // (70, 70)-(170, 94) in the dialog
  auto* hint = new QLabel("hint", &dialog);
  hint->setGeometry(5, 5, 60, 16);
  // Hidden on purpose, so the next call has to show the control as well as move it.
  hint->hide();
  PlaceControlBelowCentered(&dialog, hint, reference, 4, true);
  // In dialog coordinates the reference starts at 70 and is 100 wide. A 60 wide hint centred under
  // it starts at 70 + 20 = 90, and its top is 94 + 4 = 98.
  EXPECT_EQ(hint->geometry(), QRect(70 + (100 - 60) / 2, 94 + 4, 60, 16));
  // The dialog itself is never shown, so isVisible would be false here. isVisibleTo asks whether
  // the control would appear once the dialog does.
  EXPECT_TRUE(hint->isVisibleTo(&dialog));
  // With the last argument false the left edge is not computed. The 90 checked next is what the
  // centred call left behind, so these two calls depend on their order.
  PlaceControlBelowCentered(&dialog, hint, reference, 2, false);
  EXPECT_EQ(hint->pos(), QPoint(90, 96));  // its own left kept
  PlaceControlBelowAt(&dialog, hint, reference, 0, 12);
  EXPECT_EQ(hint->pos(), QPoint(12, 94));
  // A control inside another panel lands at the same place on the dialog.
  auto* inner = new QLabel("inner", panel);
  inner->setGeometry(0, 0, 40, 10);
  PlaceControlBelowAt(&dialog, inner, reference, 6, 100);
  // The position is given on the dialog but stored relative to the panel at (50, 40): left 100 -
  // 50 = 50, top 94 + 6 - 40 = 60.
  EXPECT_EQ(inner->pos(), QPoint(100 - 50, 94 + 6 - 40));
}

// ---------------------------------------------------------------- input character sets

TEST(CharacterSets, SetsAndTheirChecks) {
  // The sizes pin the sets, so a character added or lost by accident is noticed here even when no
  // sample text below uses it.
  EXPECT_EQ(kForbiddenChars1.size(), 30u);
  EXPECT_EQ(kForbiddenChars2.size(), 31u);
  EXPECT_EQ(kForbiddenChars3.size(), 11u);
  EXPECT_EQ(kForbiddenChars4.size(), 32u);
  EXPECT_EQ(kPasswordChars.size(), 92u);
  // The result is the offending character itself, or 0 when the text passes.
  EXPECT_EQ(FirstForbiddenChar("cam.01", kForbiddenChars2), 0);  // '.' passes set 2
  EXPECT_EQ(FirstForbiddenChar("cam.01", kForbiddenChars1), u'.');
  EXPECT_EQ(FirstForbiddenChar("cam.01", kForbiddenChars4), u'.');
  EXPECT_EQ(FirstForbiddenChar("a_b-c", kForbiddenChars1), 0);   // set 1 allows '_' and '-'
  // The search goes through the set and not through the text. Both characters are forbidden and
  // '/' comes first in the text, yet '#' is reported.
  EXPECT_EQ(FirstForbiddenChar("x/y#z", kForbiddenChars3), u'#');  // '#' comes before '/' in the set
  EXPECT_EQ(FirstForbiddenChar("plain", kForbiddenChars4), 0);
  EXPECT_TRUE(IsPasswordText("Abc123!@#"));
  EXPECT_FALSE(IsPasswordText("with blank"));
  EXPECT_FALSE(IsPasswordText("quote\""));
  EXPECT_FALSE(IsPasswordText(QString::fromUtf8("\xe5\xaf\x86")));
  // The empty text has no bad character and passes, so a caller that needs a password must check
  // for emptiness itself.
  EXPECT_TRUE(IsPasswordText(""));

  std::vector<gui::MessageBoxRequest> seen;
  // The answerer records each request and replies OK at once, so no real dialog opens and blocks
  // the test.
  gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
    seen.push_back(q);
    return IDOK;
  });
  EXPECT_TRUE(CheckForbiddenChars(nullptr, "Lobby 2", kForbiddenChars4));
  EXPECT_FALSE(CheckForbiddenChars(nullptr, "Lobby (2)", kForbiddenChars4));
  // One request after two checks: the accepted text raised no box, and the refused one raised
  // exactly one. Its text is string 13004 followed by the offending character.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, gui::LoadString(13004, kLayoutModule) + "(");
  EXPECT_TRUE(seen[0].text.startsWith("Please don't use characters: ")) << seen[0].text.toStdString();
  EXPECT_EQ(seen[0].caption, "Trelo");

  EXPECT_NE(WM_POST_SELECT, WM_SCREEN_CHANGED);
  // Registering the same name again returns the same number, so the constant must come from
  // exactly this name. The numbers are handed out at run time, and different names get different
  // ones.
  EXPECT_EQ(WM_POST_SELECT, RegisterWindowMessageW(u"WM_POST_SELECT"));
  EXPECT_EQ(WM_SCREEN_CHANGED, RegisterWindowMessageW(u"WM_SCREEN_CHANGED"));
  EXPECT_DOUBLE_EQ(kLn2, std::log(2.0));
}

// ---------------------------------------------------------------- replies, texts, resources, files

TEST(Replies, FindKeyValue) {
  // A key counts at the start of the text, after a line end or after a blank, but not inside a
  // longer word: xmodel=1 is skipped and the search goes on to model=2. The value runs up to the
  // line feed, so a carriage return before it stays in the value. An empty key finds nothing.
  struct Case {
    const char* text;
    const char* key;
    int found;
    const char* value;
  } cases[] = {
      {"xmodel=1\nmodel=2", "model=", 1, "2"},
      {"model=", "model=", 1, ""},
      {"model=\nfw=1.2", "model=", 1, ""},
      {"name=cam\nfw=1.2.3\r\n", "fw=", 1, "1.2.3\r"},
      {"a=1 model=X9\nb=2", "model=", 1, "X9"},
      {"no key here", "model=", 0, ""},
      {"amodel=1", "model=", 0, ""},
      {"model=1", "", 0, ""},
  };
  for (const auto& c : cases) {
    // The old content shows that a failed search empties the output and does not leave the
    // previous value standing.
    QString out = "stale";
    EXPECT_EQ(FindKeyValue(&out, c.text, c.key), c.found) << c.text;
    EXPECT_EQ(out.toStdString(), c.value) << c.text;
  }
}

TEST(Texts, ResStringAndItsMessageBox) {
  gui::SetLanguage(gui::Language::English);
  EXPECT_EQ(LoadResString(10016), "Unknown data format.");
  // The language takes effect on the next load, with no caching across the switch. It is set back
  // to English below because the message box check expects the English text.
  gui::SetLanguage(gui::Language::TraditionalChinese);
  EXPECT_EQ(LoadResString(10016), QString::fromUtf8("\xe6\x9c\xaa\xe7\x9f\xa5\xe7\x9a\x84\xe8\xb3\x87\xe6\x96\x99\xe6\xa0\xbc\xe5\xbc\x8f\xe3\x80\x82"));
  gui::SetLanguage(gui::Language::English);
  EXPECT_EQ(LoadResString(4000000), "");
  std::vector<gui::MessageBoxRequest> seen;
  gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
    seen.push_back(q);
    return IDOK;
  });
  QWidget owner;
  EXPECT_EQ(ShowMessageBoxId(10016, &owner), IDOK);
  // An unknown id still opens a box, with an empty text, and returns the answer like any other.
  EXPECT_EQ(ShowMessageBoxId(4000000, &owner), IDOK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "Unknown data format.");
  EXPECT_EQ(seen[0].caption, "Trelo");
  EXPECT_EQ(seen[0].flags, MB_OK);
  EXPECT_EQ(seen[0].parent, &owner);
  EXPECT_EQ(seen[1].text, "");
}

// A write that fails half way (a full disk, a file-size limit) is a failure, and leaves no cut
// file behind that would stand for the resource at the next start.
TEST(Resources, AFailedWriteIsReportedAndLeavesNoFile) {
  std::string why;
  // Mounting a small disk needs a separate namespace. Where the system does not grant one, the
  // test is skipped with the reason and not failed.
  if (!SmallDisk::EnterNamespace(&why)) GTEST_SKIP() << why;
  testsupport::TempDir dir;
  SmallDisk disk;
  ASSERT_TRUE(disk.Mount(dir / "full", 1));
  disk.Fill();
  // The two cases stop the write in different ways: a full disk refuses new data, while a limit of
  // 10 bytes lets the start of the picture through and then cuts it.
  const struct {
    const char* what;
    std::string folder;
    rlim_t sizeLimit;  // RLIM_INFINITY: none
  } cases[] = {
      {"a full disk", dir / "full", RLIM_INFINITY},
      {"a file-size limit that cuts it", dir.path(), 10},
  };
  // Over the limit a write fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : cases) {
    const QString target = QString::fromStdString(c.folder + "/tile.png");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit changes and the hard one is copied, so the process may raise the limit
    // again afterwards.
    rlimit limit = old;
    limit.rlim_cur = c.sizeLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The old limit returns right after this call, before any check runs. Test output and child
    // processes would otherwise be held to 10 bytes per file as well.
    const int32_t result = ExtractResourceToFile("png", 90002, target);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, 0) << c.what;
    // The trailing star also catches a temporary file whose name starts with the target's, so a
    // leftover under such a name counts as a failure too.
    EXPECT_EQ(testsupport::RunProcess({"find", c.folder, "-name", "tile.png*"}).out, "") << c.what << ": no file, whole or cut";
  }
  // With room again it is written whole.
  disk.Free();
  const QString target = QString::fromStdString(dir / "full/tile.png");
  // The same resource, folder and name now succeed, which shows that the earlier failure came from
  // the missing space.
  EXPECT_EQ(ExtractResourceToFile("png", 90002, target), 1);
  EXPECT_EQ(testsupport::RunProcess({"identify", "-format", "%w %h", target.toStdString()}).out, "4 6");
}

TEST(Resources, ExtractWaitAndImages) {
  testsupport::TempDir dir;
  const QString out = QString::fromStdString(dir / "tile.png");
  EXPECT_EQ(ExtractResourceToFile("png", 90002, out), 1);
  EXPECT_EQ(testsupport::RunProcess({"identify", "-format", "%w %h", out.toStdString()}).out, "4 6");
  // An existing file is left as it is.
  testsupport::WriteFile(dir / "kept.png", "mine");
  // A file that is already there counts as success and is not compared with the resource. This is
  // why a cut file left behind would be taken for the real one.
  EXPECT_EQ(ExtractResourceToFile("png", 90002, QString::fromStdString(dir / "kept.png")), 1);
  EXPECT_EQ(testsupport::ReadFile(dir / "kept.png"), "mine");
  // Nothing to write, or nowhere to write it.
  EXPECT_EQ(ExtractResourceToFile("zip", 90002, QString::fromStdString(dir / "none.zip")), 0);
  EXPECT_FALSE(fs::exists(dir / "none.zip"));
  // Missing parent folders are not created; the call fails.
  EXPECT_EQ(ExtractResourceToFile("png", 90002, QString::fromStdString(dir / "no/such/folder.png")), 0);

  EXPECT_EQ(WaitForFile(out, 100), 1);
  const QString later = QString::fromStdString(dir / "later");
  // The file appears after 150 ms, well inside the 5 second limit, so the wait must notice a file
  // that did not exist when it began.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testsupport::WriteFile(later.toStdString(), "x");
  });
  // A non-fatal check, so the test goes on to the join. Leaving the scope with the thread still
  // joinable would end the whole program.
  EXPECT_EQ(WaitForFile(later, 5000), 1);
  writer.join();
  EXPECT_EQ(WaitForFile(QString::fromStdString(dir / "never"), 200), 0);

  auto bitmap = LoadGuiImage("PNG", 90007);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 200);
  EXPECT_EQ(bitmap->Height(), 100);
  EXPECT_EQ(bitmap->Opacity(), 1.0f);
  // The type is checked along with the id: 90007 exists as a PNG, but asking for it as BMP returns
  // nothing.
  EXPECT_FALSE(LoadGuiImage("BMP", 90007));
  EXPECT_EQ(LoadPngResourceBitmap(90002).size(), QSize(4, 6));
  // A picture that is not there is the labelled placeholder, never nothing.
  auto missing = LoadGuiImage("PNG", 89999);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(gui::IsPlaceholder(missing->Image()));
}

TEST(Processor, LoadFromProcStat) {
  // The load comes from the difference between two readings, so the first call may have nothing to
  // compare with, and 0 is accepted.
  const float first = CpuLoad();
  EXPECT_TRUE(first == 0.0f || (first >= 0.0f && first <= 100.0f));
  // Volatile keeps the compiler from removing the loop, so some processor time passes between the
  // two readings.
  volatile double sink = 0;
  for (int i = 0; i < 3000000; ++i) sink = sink + i * 0.5;
  const float second = CpuLoad();
  EXPECT_GE(second, 0.0f);
  EXPECT_LE(second, 100.0f);
}

// ---------------------------------------------------------------- the page list

struct FakePage : __iWindowBehavior {
  FakePage(int id, bool notify) : id(id), notify(notify) {}
  HRESULT Show(int mode, intptr_t argument) override {
    shows.emplace_back(mode, argument);
    return S_OK;
  }
  int PageId() const override { return id; }
  bool NotifyOnSwitch() const override { return notify; }
  int id;
  bool notify;
  std::vector<std::pair<int, intptr_t>> shows;
};

TEST(PageList, SwitchNotifiesHidesAndShows) {
  FakePage general(302, false), video(303, true), log(312, true);
  // The list works on pointers to the pages above. They are declared first and so outlive it.
  CWndBehaviorList pages;
  pages.Add(&general);
  pages.Add(&video);
  pages.Add(&log);
  EXPECT_EQ(pages.Find(303), &video);
  EXPECT_EQ(pages.Find(999), nullptr);
  // Mode 10 is the notice, 0 hides and 5 shows with the caller's argument. The first page did not
  // ask for notices and is just hidden. The target did ask, but gets only the show call, while the
  // third page gets the notice and then the hide.
  ASSERT_TRUE(pages.SwitchTo(303, 7));
  EXPECT_EQ(pages.CurrentPage(), 303);
  using Shows = std::vector<std::pair<int, intptr_t>>;
  EXPECT_EQ(general.shows, (Shows{{0, 0}}));
  EXPECT_EQ(video.shows, (Shows{{5, 7}}));
  EXPECT_EQ(log.shows, (Shows{{10, 0}, {0, 0}}));  // told first, then hidden
  for (auto* p : {&general, &video, &log}) p->shows.clear();
  pages.HideAllExcept(-1);  // an id no page has hides every page
  for (auto* p : {&general, &video, &log}) EXPECT_EQ(p->shows, (Shows{{0, 0}}));
  // An unknown id fails and leaves 303 as the current page. Hiding every page just before did not
  // change it either.
  EXPECT_FALSE(pages.SwitchTo(999, 0));
  EXPECT_EQ(pages.CurrentPage(), 303);

  QWidget page;
  page.setGeometry(10, 10, 300, 200);
  page.show();
  HidePage(&page);
  EXPECT_FALSE(page.isVisible());
  // Besides being hidden, the page shrinks to one pixel and moves far off the screen.
  EXPECT_EQ(page.geometry(), QRect(-2000, -2000, 1, 1));
}

// A log text stores the string's id after '@' and not the words themselves. An argument follows
// after a comma, with '#' marking a number.
TEST(OperationLog, TextsReferToTheStringTable) {
  EXPECT_EQ(FormatLogText(10033), "@10033");
  EXPECT_EQ(FormatLogText(10031, 8080), "@10031,#8080");
  // 2^40 does not fit in 32 bits, so this catches a number that is narrowed on its way into the
  // text.
  EXPECT_EQ(FormatLogText(10032, int64_t(1) << 40), "@10032,#1099511627776");
  // The %1 belongs to the path and must stay as it is; treating the text as a format would replace
  // it.
  EXPECT_EQ(FormatLogText(10038, "/home/op/Record %1"), "@10038,/home/op/Record %1");
  EXPECT_EQ(FormatLogText(10034, QString::fromUtf8("\xe7\x8e\x8b")), QString::fromUtf8("@10034,\xe7\x8e\x8b"));
}

// ---------------------------------------------------------------- the picture holder

TEST(Bitmap, FitKeepsTheShape) {
  // Pictures shrink to fit but are never enlarged, and the spare room is split evenly. For 400 x
  // 100 in 300 x 200 the width sets the scale, the height becomes 75, and the top is (200 - 75) /
  // 2 = 62 after rounding down.
  struct Case {
    QSize image, window;
    QRect fit;
  } cases[] = {
      {{200, 100}, {400, 300}, {100, 100, 200, 100}},  // smaller: centred at its own size
      {{200, 100}, {100, 100}, {0, 25, 100, 50}},      // wider than the window
      {{100, 200}, {100, 100}, {25, 0, 50, 100}},      // taller than the window
      {{300, 300}, {100, 100}, {0, 0, 100, 100}},      // a square into a square fills it
      {{300, 300}, {200, 100}, {50, 0, 100, 100}},     // a square into a wide window keeps its shape
      {{400, 100}, {300, 200}, {0, 62, 300, 75}},
      {{200, 100}, {200, 100}, {0, 0, 200, 100}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CGdiPlusBitmap::FitInto(c.image, c.window), c.fit) << c.image.width() << "x" << c.image.height();

  QWidget window;
  window.resize(100, 100);
  CGdiPlusBitmap b;
  ASSERT_TRUE(b.LoadFromResource(90007, &window, 0.5f));
  EXPECT_EQ(b.FitRect(), QRect(0, 25, 100, 50));
  EXPECT_EQ(b.Opacity(), 0.5f);
  // Loading again without a window replaces the earlier settings too: the fit becomes the
  // picture's own size and the opacity returns to 1.
  ASSERT_TRUE(b.LoadFromResource(90007));
  EXPECT_EQ(b.FitRect(), QRect(0, 0, 200, 100));
  EXPECT_EQ(b.Opacity(), 1.0f);

  QFile f(gui::PngPath(90002));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(b.LoadFromMemory(bytes.constData(), size_t(bytes.size())));
  EXPECT_EQ(b.Width(), 4);
  // A failed load also drops the picture held before, so the holder ends up empty with width 0 and
  // does not keep showing the old one.
  EXPECT_FALSE(b.LoadFromMemory(bytes.constData(), 10));  // cut short: no picture
  EXPECT_FALSE(b.IsLoaded());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_FALSE(b.LoadFromFile("/no/such/file.png"));
  testsupport::TempDir dir;
  ASSERT_EQ(ExtractResourceToFile("png", 90007, QString::fromStdString(dir / "p.png")), 1);
  EXPECT_TRUE(b.LoadFromFile(QString::fromStdString(dir / "p.png")));
}

TEST(Bitmap, DrawingWithOpacityAndFit) {
  CGdiPlusBitmap b;
  // The strip holds five frames of 100 x 40 side by side, so the colour of a drawn pixel tells
  // which part of the source it came from.
  ASSERT_TRUE(b.LoadFromResource(90001));  // 500 x 40: red, green, blue, yellow, magenta
  QImage canvas(300, 100, QImage::Format_ARGB32);
  canvas.fill(Qt::black);
  {
    QPainter p(&canvas);
    // The source's left and top do not move the source origin: this is the red frame.
    b.Draw(p, QRect(100, 0, 100, 40), QRect(0, 0, 100, 40));
    // The source rectangle comes first and the target second, so this puts the red frame at x
    // 100..199.
    b.DrawAlpha(p, QRect(0, 0, 100, 40), QRect(100, 0, 100, 40), 0.5f);
    b.DrawAt(p, 0, 50, 50, 20);
  }
  // The source given to Draw began at x 100, where the green frame is. Red here shows that only
  // the size of that rectangle is used.
  EXPECT_EQ(canvas.pixelColor(50, 20), QColor(255, 0, 0));
  const QColor half = canvas.pixelColor(150, 20);
  // Half opacity over black gives 255 * 0.5, about 128, with two steps allowed for rounding.
  EXPECT_NEAR(half.red(), 128, 2);
  EXPECT_EQ(half.green(), 0);
  // Squeezing 500 pixels into 50 leaves 10 for each frame, so x 4 falls in the first and x 46 in
  // the last. x 60 is past the drawn width and stays black.
  EXPECT_EQ(canvas.pixelColor(4, 60), QColor(255, 0, 0));  // the whole strip squeezed into 50 x 20
  EXPECT_EQ(canvas.pixelColor(46, 60), QColor(255, 0, 255));
  EXPECT_EQ(canvas.pixelColor(60, 60), QColor(0, 0, 0));

  // DrawAt moves by the fit offsets; 0 stands for the fit size.
  QWidget window;
  window.resize(600, 100);
  ASSERT_TRUE(b.LoadFromResource(90001, &window));
  // The strip is smaller than the window and keeps its size: left (600 - 500) / 2 = 50, top (100 -
  // 40) / 2 = 30.
  EXPECT_EQ(b.FitRect(), QRect(50, 30, 500, 40));
  QImage wide(600, 100, QImage::Format_ARGB32);
  wide.fill(Qt::black);
  {
    QPainter p(&wide);
    b.DrawAt(p, 0, 0);
  }
  // Drawn at 0, 0 the strip covers x 50..549 and y 30..69. The four points test the last pixel
  // outside and the first inside on the left, then the bottom right corner and the first pixel
  // beyond it.
  EXPECT_EQ(wide.pixelColor(49, 50), QColor(0, 0, 0));
  EXPECT_EQ(wide.pixelColor(50, 50), QColor(255, 0, 0));
  EXPECT_EQ(wide.pixelColor(549, 69), QColor(255, 0, 255));
  EXPECT_EQ(wide.pixelColor(550, 50), QColor(0, 0, 0));
}

}  // namespace

// Small free functions of the layout component: version texts, a date parser, address checks,
// a URL download, window shaping and placement, a time-zone caption, a window search by title.
//
//   VersionSpan v;  ParseVersion(&v, u"1.1.68");            // 1; v.count == 3
//   CompareVersion(a, b);                                   // 1, 0 or -1
//   SYSTEMTIME t;  ParseSlashDate(&t, u"2014/7/1 13:05:09");
//   IsValidHostIpv4(u"10.0.0.1", false);                    // 0x0A000001
//   FormatTimeZoneName();                                   // "GMT +08:00 (CST)"
//   DownloadUrlToFile(u"http://10.0.0.9/cfg.bin", u"/home/op/cfg.bin");   // blocks: call on a worker
//   MakeCapsuleWindow(pill);  PlaceWindow(login, 100, 80, 0, 0);
//
// Texts are UTF-16 (char16_t) as at the component's interfaces; the window helpers take widgets.
#pragma once
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutIds.h"
#include "platform/com/wintypes.h"

// The layout of the Windows SYSTEMTIME.
struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};
static_assert(sizeof(SYSTEMTIME) == 16);

struct VersionSpan {
  char16_t text[32] = {};
  int32_t length = 0;
  int32_t numbers[4] = {};
  int32_t count = 0;
};

// "major.minor.build.revision" of this module (the project's version), e.g. u"0.6.2.1".
std::u16string GetModuleVersionText();
// Up to four "."-separated numbers into numbers[0..3]; a fifth part is ignored.
void ParseComponentVersion(const char16_t* text, int32_t numbers[4]);
// Makes base/name and base/name/version (existing folders are no error); the result is the
// second. False when a folder cannot be made, or when name or version is not one plain folder
// name (empty, ".", "..", or holding a "/"): they come from component descriptions.
bool CreateComponentFolder(std::u16string* result, const std::u16string& base, const std::u16string& name,
                           const std::u16string& version);

// 1 with up to three numbers; 0 for a null or empty text and for four or more parts.
int32_t ParseVersion(VersionSpan* span, const char16_t* text);
int32_t CompareVersion(const VersionSpan& a, const VersionSpan& b);
// The decimal value up to the separator (or the end); the cursor moves past it.
int32_t NextNumber(const char16_t** cursor, char16_t separator);
// "year/month/day hour:minute:second" (the time optional); 0 when year or month is 0.
int32_t ParseSlashDate(SYSTEMTIME* date, const char16_t* text);
int32_t LayoutTileCount(int32_t layout_type);

// Downloads the URL (http or https only) into the file, written beside it and renamed over it,
// then waits up to 2 s for the file: 0 when it is there, 2 when it is not, a negative result
// when the download failed (an HTTP error status is a failure). Blocks: never call it on the
// GUI thread. With maxBytes, a body longer than that fails the download.
int32_t DownloadUrlToFile(const char16_t* url, const char16_t* file, uint64_t maxBytes = 0);

// What a long download may also want: the bound above, the reply's header lines as received, and
// a look at its progress on the downloading thread (bytes so far, the total announced or 0);
// false from the look ends the download as a failure. With sameServerOnly, a redirect is
// followed only to the same scheme, host and port; any other fails the download (traced).
struct DownloadOptions {
  uint64_t maxBytes = 0;
  std::string* headers = nullptr;
  std::function<bool(uint64_t done, uint64_t total)> progress;
  bool sameServerOnly = false;
};
// Whether two absolute URLs name the same scheme, host and port (the scheme's port when none
// is written); false when either does not parse.
bool SameServer(const std::string& a, const std::string& b);
int32_t DownloadUrlToFile(const char16_t* url, const char16_t* file, const DownloadOptions& options);

// Rounds the widget into a capsule (corner ellipse as wide and high as its height); 1, or 0.
int32_t MakeCapsuleWindow(QWidget* window);
// Moves the window to (x, y) with that size (a width or height of 0 or less keeps its size) and shows it.
void PlaceWindow(QWidget* window, int x, int y, int width, int height);

// 1 for digits and dots only; otherwise 1 when the text is a well-formed host name (letters,
// digits and hyphens in dot-separated labels); a null text stands for the local host (1). The
// text is only looked at: no name look-up runs, so the GUI thread never waits on the network.
int32_t IsDigitsAndDots(const char16_t* text);
// The address with the first part in the top byte, or 0: four non-empty decimal parts, the first
// 1..223 but not 127, the second and third 0..255, the fourth 1..254.
uint32_t IsValidHostIpv4(const char16_t* text, int32_t strict);
// "GMT +08:00 (CST)", "GMT -08:00 (PST)": the standard offset of the local time zone (TZ) and
// its standard-time name.
QString FormatTimeZoneName();
// The first top-level widget whose title (first 259 characters) equals the text without case.
QWidget* FindWindowByTitle(const QString& title);
// Whether the point lies on a thumb image placed at `thumb` (edges included).
bool HitThumb(const QPoint& thumb, const QSize& image, const QPoint& point);
void DoNothing();

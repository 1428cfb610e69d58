/*
 * Helpers for version texts, dates, host checks, downloads and widgets. The version and date
 * parsers share one cursor routine, NextNumber, which reads a number and steps over its separator.
 * The download streams a URL through curl callbacks into a side file and renames it over the
 * target only after the transfer, flush and close have succeeded. Most functions keep no state
 * between calls and report bad input through their return value. The download blocks its thread,
 * while the widget helpers belong on the GUI thread.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cctype>
#include <QPainterPath>
#include <QRegion>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/gui/text.h"
#include "platform/win/trace.h"

#ifndef TRELO_VERSION_TEXT
// Used when the build defines no version; ParseComponentVersion reads it as four zeros.
#define TRELO_VERSION_TEXT "0.0.0.0"
#endif

namespace {

namespace fs = std::filesystem;

// Null counts as an empty text, so callers need no check of their own.
size_t Length(const char16_t* s, size_t max) { return s ? text::U16Length(s, max) : 0; }

// The decimal value of the leading digits (0 when none), saturated.
int32_t LeadingNumber(std::u16string_view s) {
  // 64 bits hold INT32_MAX * 10 + 9, so the step cannot overflow before it is clamped:
  // "4294967296" ends as 2147483647.
  int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') break;
    v = std::min<int64_t>(v * 10 + (c - u'0'), INT32_MAX);
  }
  return static_cast<int32_t>(v);
}

// The name must stay a single path component. An embedded NUL is refused because the system calls
// would end the path there.
bool PlainFolderName(const std::u16string& s) {
  return !s.empty() && s != u"." && s != u".." && s.find(u'/') == std::u16string::npos &&
         s.find(u'\0') == std::u16string::npos;
}

}  // namespace

std::u16string GetModuleVersionText() { return text::Utf8ToUtf16(TRELO_VERSION_TEXT); }

void ParseComponentVersion(const char16_t* text, int32_t numbers[4]) {
  for (int i = 0; i < 4; ++i) numbers[i] = 0;
  // The bounded copy guarantees the terminator NextNumber relies on. Parts that are absent keep
  // the zeros set above: "1.2" gives 1, 2, 0, 0.
  std::u16string copy(text ? text : u"", Length(text, 259));
  const char16_t* cursor = copy.c_str();
  for (int i = 0; i < 4 && *cursor; ++i) numbers[i] = NextNumber(&cursor, u'.');
}

bool CreateComponentFolder(std::u16string* result, const std::u16string& base, const std::u16string& name,
                           const std::u16string& version) {
  if (!PlainFolderName(name) || !PlainFolderName(version)) {
    TRELO_TRACE(trace::kError, "\"%s\"/\"%s\" is not a plain folder name", text::Utf16ToUtf8(name).c_str(),
                text::Utf16ToUtf8(version).c_str());
    return false;
  }
  std::error_code ec;
  fs::path first = fs::path(text::Utf16ToUtf8(base)) / text::Utf16ToUtf8(name);
  fs::path second = first / text::Utf16ToUtf8(version);
  // create_directory makes one level only, so the outer folder comes first and base must already
  // exist. If the second step fails, the first folder stays behind and the result is left
  // untouched.
  for (const fs::path& p : {first, second}) {
    fs::create_directory(p, ec);
    if (ec || !fs::is_directory(p)) {
      TRELO_TRACE(trace::kError, "cannot make %s", p.c_str());
      return false;
    }
  }
  if (result) *result = text::Utf8ToUtf16(second.string());
  return true;
}

// Needs a NUL-terminated text. Characters after the leading digits are skipped up to the
// separator: "12a.5" with '.' gives 12 and leaves the cursor on "5". At the end the cursor stays
// on the terminator, so further calls keep returning 0.
int32_t NextNumber(const char16_t** cursor, char16_t separator) {
  const char16_t* s = *cursor;
  const char16_t* end = s;
  while (*end && *end != separator) ++end;
  int32_t v = LeadingNumber(std::u16string_view(s, static_cast<size_t>(end - s)));
  *cursor = *end ? end + 1 : end;
  return v;
}

int32_t ParseVersion(VersionSpan* span, const char16_t* text) {
  if (!span) return 0;
  *span = VersionSpan{};
  // 31 characters plus the terminator fill the 32-element field; a longer text is cut there.
  size_t n = Length(text, 31);
  if (!n) return 0;
  text::CopyToField(span->text, std::u16string_view(text, n));
  span->length = static_cast<int32_t>(text::U16Length(span->text, 31));
  const char16_t* cursor = span->text;
  // Each pass needs a dot ahead, so the last part is read after the loop. "1.1.68" stores 1 and 1
  // here, then 68 below, for a count of 3. On the third dot the function returns 0 with the first
  // three numbers still in the span.
  for (;;) {
    const char16_t* dot = cursor;
    while (*dot && *dot != u'.') ++dot;
    if (!*dot) break;
    span->numbers[span->count++] = NextNumber(&cursor, u'.');
    if (span->count == 3) return 0;  // a third dot: four parts are not a version of this form
  }
  span->numbers[span->count++] = NextNumber(&cursor, u'.');
  return 1;
}

int32_t CompareVersion(const VersionSpan& a, const VersionSpan& b) {
  // Parts beyond a span's count are zero, so 1.2 equals 1.2.0. The cap of 4 keeps the index inside
  // the array.
  const int n = std::min(4, std::max(a.count, b.count));
  for (int i = 0; i < n; ++i) {
    if (a.numbers[i] > b.numbers[i]) return 1;
    if (a.numbers[i] < b.numbers[i]) return -1;
  }
  return 0;
}

// Reads the fields from left to right, each call naming the separator that ends its field. For
// "2014/7/1" the cursor reaches the end after the day, so the time fields become 0. wDayOfWeek and
// wMilliseconds are not derived and stay 0.
int32_t ParseSlashDate(SYSTEMTIME* date, const char16_t* text) {
  if (!date) return 0;
  *date = SYSTEMTIME{};
  std::u16string copy(text ? text : u"", Length(text, 31));
  const char16_t* c = copy.c_str();
  date->wYear = static_cast<WORD>(NextNumber(&c, u'/'));
  if (!date->wYear) return 0;
  date->wMonth = static_cast<WORD>(NextNumber(&c, u'/'));
  if (!date->wMonth) return 0;
  date->wDay = static_cast<WORD>(NextNumber(&c, u' '));
  date->wHour = static_cast<WORD>(NextNumber(&c, u':'));
  date->wMinute = static_cast<WORD>(NextNumber(&c, u':'));
  date->wSecond = static_cast<WORD>(NextNumber(&c, u'\0'));
  return 1;
}

// The id is not the count: id 5 stands for 16 tiles. Ids without a case, such as kLayoutKeep and
// kLayoutTiles64, give 0.
int32_t LayoutTileCount(int32_t layout_type) {
  switch (layout_type) {
    case kLayoutTiles1: return 1;
    case kLayoutTiles4: return 4;
    case kLayoutTiles9: return 9;
    case kLayoutTiles16: return 16;
    case kLayoutTiles6: return 6;
    case kLayoutTiles10: return 10;
    case kLayoutTiles13: return 13;
    case kLayoutTiles27: return 27;
    case kLayoutTiles33: return 33;
    default: return 0;
  }
}

// ---------------------------------------------------------------- download

namespace {
// The top bit makes these codes negative as int32_t, which keeps them apart from the results 0 and
// 2.
constexpr int32_t kDownloadFailed = static_cast<int32_t>(0x800C0008);  // INET_E_DOWNLOAD_FAILURE
constexpr int32_t kDownloadBadUrl = static_cast<int32_t>(0x800C0002);  // INET_E_INVALID_URL
constexpr int32_t kDownloadCannotWrite = static_cast<int32_t>(0x80070005);
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr int kMaxRedirects = 5;

// State shared with the write callback. `written` counts the current reply only, and the
// descriptor remains owned by DownloadUrlToFile.
struct Sink {
  int fd;
  uint64_t written;
  uint64_t max;  // 0: no bound
};

size_t WriteToFd(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const int fd = sink.fd;
  size_t total = size * count, done = 0;
  // A server sending more than it was asked for ends the transfer rather than the disk.
  if (sink.max && sink.written + total > sink.max) return 0;
  sink.written += total;
  // write may take only part of the block, so the rest is offered again. The bound was checked for
  // the whole block first: with max 100 and 90 written, a block of 20 is refused entirely.
  while (done < total) {
    ssize_t w = ::write(fd, data + done, total - done);
    if (w <= 0) return 0;  // curl ends the transfer with a write error
    done += static_cast<size_t>(w);
  }
  return total;
}

// Returning fewer bytes than were offered makes curl abort the transfer.
size_t AppendHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::string*>(user);
  const size_t total = size * count;
  // Header lines are short; a server that sends megabytes of them is not one to listen to.
  if (headers->size() + total > kMaxHeaderBytes) return 0;
  headers->append(data, total);
  return total;
}

// curl aborts on a non-zero return, hence the inverted result. Negative counts are raised to 0
// before the unsigned cast, which would otherwise turn them into huge values.
int ReportProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  const auto& progress = *static_cast<const std::function<bool(uint64_t, uint64_t)>*>(user);
  return progress(static_cast<uint64_t>(std::max<curl_off_t>(done, 0)), static_cast<uint64_t>(std::max<curl_off_t>(total, 0)))
             ? 0
             : 1;
}

// The URL for a trace line: any user:password@ replaced.
std::string Printable(const std::string& url) {
  // An '@' counts as the end of the credentials only before the first slash after the scheme; a
  // later one belongs to the path, and the URL is returned unchanged.
  auto scheme = url.find("://");
  auto at = url.find('@', scheme == std::string::npos ? 0 : scheme + 3);
  auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (scheme == std::string::npos || at == std::string::npos || (slash != std::string::npos && at > slash)) return url;
  return url.substr(0, scheme + 3) + "***@" + url.substr(at + 1);
}
}  // namespace

int32_t DownloadUrlToFile(const char16_t* url, const char16_t* file, uint64_t maxBytes) {
  DownloadOptions options;
  options.maxBytes = maxBytes;
  return DownloadUrlToFile(url, file, options);
}

// Compares the parts as curl parses them, in lower case. A missing port becomes the scheme's
// default, so http with no port matches http with port 80, while http and https never match.
bool SameServer(const std::string& a, const std::string& b) {
  struct Parts {
    std::string scheme, host, port;
  };
  auto parse = [](const std::string& url, Parts* out) {
    CURLU* h = curl_url();
    if (!h) return false;
    bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    // The first failure clears `ok`, which skips the later look-ups; the handle is still cleaned
    // up and parse returns false.
    auto part = [&](CURLUPart which, unsigned flags, std::string* to) {
      char* value = nullptr;
      if (ok && curl_url_get(h, which, &value, flags) == CURLUE_OK && value) {
        *to = value;
        for (char& c : *to) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        ok = false;
      }
      curl_free(value);
    };
    part(CURLUPART_SCHEME, 0, &out->scheme);
    part(CURLUPART_HOST, 0, &out->host);
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, &out->port);
    curl_url_cleanup(h);
    return ok;
  };
  Parts x, y;
  return parse(a, &x) && parse(b, &y) && x.scheme == y.scheme && x.host == y.host && x.port == y.port;
}

int32_t DownloadUrlToFile(const char16_t* url, const char16_t* file, const DownloadOptions& options) {
  if (!url || !*url || !file || !*file) return kDownloadBadUrl;
  // curl's global set-up has to run once before its other calls, and downloads may start on
  // several worker threads at the same time.
  static std::once_flag curl_once;
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::string u = text::Utf16ToUtf8(url);
  const std::string path = text::Utf16ToUtf8(file);
  // Writing beside the target keeps both names in one directory, so the final rename replaces the
  // old file in one step. Until then the old file stays intact; O_TRUNC drops the remains of an
  // earlier attempt.
  const std::string part = path + ".part";
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    TRELO_TRACE(trace::kError, "cannot write %s", part.c_str());
    return kDownloadCannotWrite;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    ::close(fd);
    ::unlink(part.c_str());
    return kDownloadFailed;
  }
  // curl supports other schemes, such as file and ftp. The second option applies the same limit to
  // redirects that curl follows itself.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A download bound to its server follows its redirects here, each checked first.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.sameServerOnly ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(kMaxRedirects));
  // Stops curl from using signals for its timeouts, which is needed when transfers run on worker
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The wildcard bypasses proxies for all hosts, including one set through the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  // Gives up after 30 seconds below 1 byte per second. There is no limit on the total time, so a
  // slow but steady download may finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
  // Turns a status of 400 or more into an error code, so an error page is not saved as the file.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFd);
  Sink sink{fd, 0, options.maxBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (options.headers) {
    options.headers->clear();
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, options.headers);
  }
  if (options.progress) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options.progress);
    // Progress reports are off by default; without this line curl would not call the function.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  std::string current = u;
  CURLcode rc = CURLE_OK;
  long status = 0;
  const char* refusal = nullptr;
  // Without sameServerOnly the loop runs once, as curl follows redirects itself. Otherwise each
  // pass is one request: hops 0 to 4 may lead on to another, and a redirect answered at hop 5 is
  // refused, so at most six requests are made.
  for (int hop = 0;; ++hop) {
    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    rc = curl_easy_perform(curl);
    status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || !options.sameServerOnly || status < 300 || status >= 400) break;
    char* location = nullptr;
    // curl resolves a relative Location against the current URL, so SameServer gets an absolute
    // one. The string belongs to the curl handle and is copied into `current` before the next
    // request.
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!location) break;
    if (!SameServer(current, location)) {
      TRELO_TRACE(trace::kWarn, "DownloadUrlToFile %s: redirect to %s refused, it leaves the server",
                  Printable(current).c_str(), Printable(location).c_str());
      refusal = "redirect to another server";
      break;
    }
    if (hop >= kMaxRedirects) {
      refusal = "too many redirects";
      break;
    }
    current = location;
    // The next answer replaces what the redirect carried.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
      refusal = "the file could not be written";
      break;
    }
    // The size bound applies to each reply separately, so it restarts with the emptied file.
    sink.written = 0;
    if (options.headers) options.headers->clear();
  }
  curl_easy_cleanup(curl);
  // A redirect that was not followed is no file.
  if (!refusal && rc == CURLE_OK && status >= 300) refusal = "a redirect that was not followed";
  // The data is flushed before the rename so that the final name does not appear ahead of its
  // contents after a crash. Both calls run whatever the transfer's outcome, so the descriptor is
  // closed in either case.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // The rename stands last in the chain, so it is tried only when everything before it succeeded.
  if (refusal || rc != CURLE_OK || !synced || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
    TRELO_TRACE(trace::kWarn, "DownloadUrlToFile %s: %s", Printable(u).c_str(),
                refusal ? refusal : rc != CURLE_OK ? curl_easy_strerror(rc) : "the file could not be written");
    ::unlink(part.c_str());
    return rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL ? kDownloadBadUrl : kDownloadFailed;
  }
  // 200 checks 10 ms apart make up the wait of about 2 seconds; normally the first one succeeds.
  for (int i = 0; i < 200; ++i) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 2;
}

// ---------------------------------------------------------------- windows

int32_t MakeCapsuleWindow(QWidget* window) {
  if (!window) return 0;
  const QRect r = window->rect();
  if (r.isEmpty()) return 0;
  QPainterPath path;
  // Half the height makes both ends semicircles: a 120 by 40 widget gets a radius of 20. The mask
  // is built from the present size and does not follow a resize, so call this again afterwards.
  const qreal radius = r.height() / 2.0;
  path.addRoundedRect(QRectF(r), radius, radius);
  window->setMask(QRegion(path.toFillPolygon().toPolygon()));
  return 1;
}

void PlaceWindow(QWidget* window, int x, int y, int width, int height) {
  if (!window) return;
  // One non-positive dimension is enough to keep the whole current size: 300 by 0 only moves the
  // window.
  if (width <= 0 || height <= 0) {
    window->move(x, y);
  } else {
    window->setGeometry(x, y, width, height);
  }
  window->show();
}

int32_t IsDigitsAndDots(const char16_t* text) {
  if (!text) return 1;  // the local host always resolves
  std::u16string_view s(text, text::U16Length(text, 260));
  if (s.empty()) return 0;
  bool only = true;
  for (char16_t c : s) only = only && ((c >= u'0' && c <= u'9') || c == u'.');
  // Numeric texts are accepted before the label rules and without range checks; IsValidHostIpv4 is
  // the function that judges an address.
  if (only) return 1;
  // A host name: labels of 1..63 letters, digits and hyphens, not starting or ending with a
  // hyphen, at most 253 characters in all; a final dot is allowed.
  if (s.back() == u'.') s.remove_suffix(1);
  if (s.empty() || s.size() > 253) return 0;
  // `label` counts the characters since the last dot and `previous` remembers the last character.
  // In "a-.b" the dot finds a hyphen before it and fails; a hyphen at the very end has no dot
  // after it and is caught by the return below.
  size_t label = 0;
  char16_t previous = u'.';
  for (char16_t c : s) {
    if (c == u'.') {
      if (label == 0 || previous == u'-') return 0;
      label = 0;
    } else {
      const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
      if (!ok || (label == 0 && c == u'-') || ++label > 63) return 0;
    }
    previous = c;
  }
  return previous == u'-' ? 0 : 1;
}

uint32_t IsValidHostIpv4(const char16_t* text, int32_t) {
  if (!text) return 0;
  // Looking one character past the limit lets an overlong text show up as 65 and be refused
  // instead of being cut to fit.
  std::u16string_view s(text, text::U16Length(text, 65));
  if (s.empty() || s.size() > 64) return 0;
  uint32_t parts[4];
  int n = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find(u'.', start);
    std::u16string_view part = s.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
    // The check on n comes before the store, so a fifth part cannot run past the array. Three
    // digits at most keep the value at 999 or below.
    if (part.empty() || part.size() > 3 || n == 4) return 0;
    uint32_t v = 0;
    for (char16_t c : part) {
      if (c < u'0' || c > u'9') return 0;
      v = v * 10 + (c - u'0');
    }
    parts[n++] = v;
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  if (n != 4) return 0;
  if (parts[0] < 1 || parts[0] > 223 || parts[0] == 127) return 0;
  if (parts[1] > 255 || parts[2] > 255) return 0;
  if (parts[3] < 1 || parts[3] > 254) return 0;
  // Each part fits in one byte by now, so the shifts do not overlap. The first part is at least 1,
  // which leaves 0 free to mean failure.
  return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
}

QString FormatTimeZoneName() {
  // Loads the zone settings into `timezone` and `tzname`, which are read below.
  tzset();
  // `timezone` is the standard offset in seconds west of Greenwich (Windows' bias, in seconds).
  const long west = timezone;
  const long minutes = (west < 0 ? -west : west) / 60;
  // West is positive in `timezone` but negative in the caption: -19800 seconds gives 330 minutes
  // and "+05:30". Zero shows as "+00:00".
  const QChar sign = west > 0 ? QLatin1Char('-') : QLatin1Char('+');
  return QStringLiteral("GMT %1%2:%3 (%4)")
      .arg(sign)
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'))
      .arg(QString::fromLocal8Bit(tzname[0]));
}

QWidget* FindWindowByTitle(const QString& title) {
  // Both titles are cut to the same length, so a longer title still matches itself. Hidden windows
  // are searched as well, and an empty text matches an untitled one.
  const QString wanted = title.left(259);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle().left(259).compare(wanted, Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

bool HitThumb(const QPoint& thumb, const QSize& image, const QPoint& point) {
  // Both edges count, so an image 10 wide placed at x = 5 is hit from 5 to 15.
  return point.x() >= thumb.x() && point.x() <= thumb.x() + image.width() && point.y() >= thumb.y() &&
         point.y() <= thumb.y() + image.height();
}

void DoNothing() {}

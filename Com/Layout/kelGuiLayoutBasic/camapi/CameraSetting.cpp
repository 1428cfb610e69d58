/*
 * Moves stream settings between a settings record, the combo boxes that show them and the text of
 * a request, once for the JSON family and once for the CGI family. SetValue changes the record
 * alone; BuildStreamQuery then builds its text from the whole stream record, so values must be set
 * before it is called. Both families share FillFromOption for option lists and TextField for
 * finding a text by its type. Display texts come from StringText, whose replaceable lookup is
 * state shared by the whole process and guarded by a mutex.
 */
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"

#include <QComboBox>
#include <QString>
#include <mutex>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace camapi {
namespace {
constexpr const char* kStringModule = "kelGuiLayoutBasic";
std::mutex g_lookupLock;
std::function<std::u16string(int32_t)> g_lookup;

// Last resort of StringText. An id not listed here gives an empty text, which StringText then
// returns as it is.
const char16_t* EnglishText(int32_t id) {
  switch (id) {
    case txt::kStandard: return u"Standard";
    case txt::kMedium: return u"Medium";
    case txt::kGood: return u"Good";
    case txt::kExcellent: return u"Excellent";
    case txt::kDetail: return u"Detail";
    case txt::kNone: return u"None";
    case txt::kMirror: return u"Mirror";
    case txt::kFlip: return u"Flip";
    case txt::kBoth: return u"Both";
    case txt::kOpen: return u"Open";
    case txt::kClose: return u"Close";
    default: return u"";
  }
}

struct QualityName {
  const char16_t* key;
  int32_t id;
};
// The key is compared with the option text, the id picks the text shown for it. A new quality
// needs a row here and a case in EnglishText.
constexpr QualityName kQualityNames[] = {{u"Standard", txt::kStandard},
                                         {u"Medium", txt::kMedium},
                                         {u"Good", txt::kGood},
                                         {u"Excellent", txt::kExcellent},
                                         {u"Detail", txt::kDetail}};

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  return QString::fromUtf16(a.data(), a.size()).compare(QString::fromUtf16(b.data(), b.size()), Qt::CaseInsensitive) ==
         0;
}

// The display text of a quality key, or null when the text is no key.
const QualityName* QualityKey(std::u16string_view s) {
  for (const auto& q : kQualityNames)
    if (SameNoCase(s, q.key)) return &q;
  return nullptr;
}

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Item 0 first, then the first item that begins with the wanted text.
void SelectByPrefix(QComboBox* combo, const QString& wanted) {
  if (combo->count() == 0) return;
  combo->setCurrentIndex(0);
  if (wanted.isEmpty()) return;
  // The first match wins, so order matters: with ascending numbers "3" is met before "30". Without
  // a match item 0 stays selected.
  int i = combo->findText(wanted, Qt::MatchStartsWith);
  if (i >= 0) combo->setCurrentIndex(i);
}

}  // namespace

// 0 means either a match at the first entry or no match at all; a caller that must tell them apart
// has to compare the entry itself.
int32_t IndexNoCase(const OptionList& list, std::u16string_view value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameNoCase(list[i], value)) return static_cast<int32_t>(i);
  return 0;
}

// An empty function removes the lookup, and StringText goes straight to the string tables.
void SetStringLookup(std::function<std::u16string(int32_t id)> lookup) {
  std::lock_guard lock(g_lookupLock);
  g_lookup = std::move(lookup);
}

// Tries the installed lookup, then the string tables, then the English text. An empty result
// counts as missing and passes on to the next source.
std::u16string StringText(int32_t id) {
  {
    // Held while the lookup runs, so the lookup must not call StringText or SetStringLookup:
    // std::mutex is not recursive.
    std::lock_guard lock(g_lookupLock);
    if (g_lookup) {
      std::u16string s = g_lookup(id);
      if (!s.empty()) return s;
    }
  }
  // The layout component's string tables, in the current language, when they are linked in.
  std::u16string s = gui::LoadStringU16(static_cast<UINT>(id), kStringModule);
  return s.empty() ? std::u16string(EnglishText(id)) : s;
}

// Divides by 1000, not 1024: 512 gives "512 Kbps", 2000 gives "2 Mbps" and 2500 gives "2.5 Mbps".
std::u16string FormatBitrateText(int32_t kbps) {
  if (kbps < 1000) return text::Utf8ToUtf16(std::to_string(kbps) + " Kbps");
  std::string s = std::to_string(kbps / 1000);
  int32_t rest = kbps % 1000;
  if (rest) {
    char frac[4];
    // The leading zeros carry the place value: 1050 leaves a rest of 50, written "050" and trimmed
    // to "05", so the text is "1.05 Mbps" and not "1.5 Mbps".
    std::snprintf(frac, sizeof frac, "%03d", rest);
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return text::Utf8ToUtf16(s + " Mbps");
}

// Reverses FormatBitrateText. "2.5 Mbps" gives whole 2, fraction 5, scale 10, so 2000 + 5000 / 10
// = 2500. Any other letter ends the reading: "512 Kbps" gives 512. Without an M the fraction is
// dropped, and text without digits gives 0.
int32_t BitrateTextToKbps(std::u16string_view t) {
  int64_t whole = 0, fraction = 0, scale = 1;
  bool dot = false;
  for (char16_t c : t) {
    if (c == u' ') continue;
    if (c >= u'0' && c <= u'9') {
      if (!dot) {
        // The cap keeps a long run of digits from overflowing, also after the later multiplication
        // by 1000; the result is then cut to INT32_MAX.
        whole = std::min<int64_t>(whole * 10 + (c - u'0'), 1'000'000'000);
      } else if (scale < 1000) {
        // Three decimals reach down to single Kbps; further ones are skipped.
        fraction = fraction * 10 + (c - u'0');
        scale *= 10;
      }
      continue;
    }
    if (c == u'.') {
      dot = true;
      continue;
    }
    if (c == u'M' || c == u'm') return static_cast<int32_t>(std::min<int64_t>(whole * 1000 + fraction * 1000 / scale, INT32_MAX));
    break;
  }
  return static_cast<int32_t>(whole);
}
}  // namespace camapi

// Assigning a fresh record applies the initialisers of the struct, so a field added there is reset
// without a change here.
void GmStreamSettingsRecord::Reset() { *this = GmStreamSettingsRecord{}; }

// Quality keys are shown translated, while the item data keeps the option's own text; code that
// reads the choice back needs the data, not the label.
int32_t CCameraSettingBase::FillFromOption(QComboBox* combo, const StreamOption& option) {
  combo->clear();
  for (const std::u16string& o : option.options) {
    const auto* q = camapi::QualityKey(o);
    combo->addItem(camapi::Q(q ? camapi::StringText(q->id) : o), camapi::Q(o));
  }
  std::u16string_view current(option.current);
  // The current value needs the same translation as the items, or the prefix search would look for
  // a key among translated labels.
  const auto* q = camapi::QualityKey(current);
  camapi::SelectByPrefix(combo, camapi::Q(q ? camapi::StringText(q->id) : std::u16string(current)));
  return combo->count();
}

// ---------------------------------------------------------------- JSON family

CCameraSetting_GM::CCameraSetting_GM() = default;

int32_t CCameraSetting_GM::FillOptions(QComboBox* combo, int32_t type, int32_t stream) {
  if (!Usable(stream) || !combo) return 0;
  GmStreamSettingsRecord& s = rec.streams[stream];
  switch (type) {
    case kSetCodec: return FillFromOption(combo, s.codec);
    case kSetResolution: return FillFromOption(combo, s.resolution);
    case kSetRateControl: return FillFromOption(combo, s.rateControl);
    case kSetQuality: return FillFromOption(combo, s.quality);
    case kSetBitRate: return FillFromOption(combo, s.bitRate);
    // Built from fpsMax, not from the frameRate option list. With fpsMax 0 the combo stays empty
    // and 0 is returned.
    case kSetFrameRate: {
      combo->clear();
      for (int32_t i = 1; i <= s.fpsMax; ++i) combo->addItem(QString::number(i), i);
      camapi::SelectByPrefix(combo, QString::number(s.fps));
      return combo->count();
    }
    case kSet3Dnr: {
      combo->clear();
      combo->addItem(camapi::Q(camapi::StringText(txt::kOpen)), 1);
      // Position and data run opposite ways: "on" is item 0 with data 1, "off" is item 1 with data
      // 0.
      combo->addItem(camapi::Q(camapi::StringText(txt::kClose)), 0);
      combo->setCurrentIndex(rec.threeDnrOn ? 0 : 1);
      combo->setEnabled(rec.threeDnrSupported != 0);
      return combo->count();
    }
    case kSetPowerLine: {
      combo->clear();
      combo->addItem(QStringLiteral("50Hz"), 0);
      combo->addItem(QStringLiteral("60Hz"), 1);
      // Filling the combo also writes the allowed range into the record. A value outside it shows
      // item 0 but stays unchanged in the record.
      rec.image.flicker.low = 0;
      rec.image.flicker.high = 1;
      int v = rec.image.flicker.value;
      combo->setCurrentIndex(v >= 0 && v <= 1 ? v : 0);
      return combo->count();
    }
    case kSetMirror: {
      combo->clear();
      // The count before each insertion becomes the data, giving 0 to 3 in this order. The order
      // must stay, because the stored value is used as the index below.
      for (int32_t id : {txt::kNone, txt::kMirror, txt::kFlip, txt::kBoth})
        combo->addItem(camapi::Q(camapi::StringText(id)), combo->count());
      rec.image.mirror.low = 0;
      rec.image.mirror.high = 3;
      int v = rec.image.mirror.value;
      combo->setCurrentIndex(v >= 0 && v <= 3 ? v : 0);
      return combo->count();
    }
    // A type without a list here leaves the combo untouched; the 1 is not an item count.
    default: return 1;
  }
}

// The pointers lead into this object, so a later SetValue shows through them. The frame rate is a
// number in the record and is written to fpsText_, which the next frame rate call overwrites, for
// either stream.
const char16_t* CCameraSetting_GM::GetValue(int32_t type, int32_t stream) {
  if (!Usable(stream)) return nullptr;
  GmStreamSettingsRecord& s = rec.streams[stream];
  switch (type) {
    case kSetCodec: return s.codec.current;
    case kSetResolution: return s.resolution.current;
    case kSetFrameRate: text::CopyToField(fpsText_, text::Utf8ToUtf16(std::to_string(s.fps))); return fpsText_;
    case kSetRateControl: return s.rateControl.current;
    case kSetQuality: return s.quality.current;
    case kSetBitRate: return s.bitRate.current;
    case kSetStreamUrl: return s.streamUrl;
    default: return nullptr;
  }
}

namespace {
// Sets the capacity, in char16_t units, only when it returns a field. Both numbers must match the
// array sizes in the record: 32 for StreamOption::current, 260 for streamUrl.
char16_t* TextField(GmStreamSettingsRecord& s, int32_t type, size_t* capacity) {
  StreamOption* o = nullptr;
  switch (type) {
    case kSetCodec: o = &s.codec; break;
    case kSetResolution: o = &s.resolution; break;
    case kSetFrameRate: o = &s.frameRate; break;
    case kSetRateControl: o = &s.rateControl; break;
    case kSetQuality: o = &s.quality; break;
    case kSetBitRate: o = &s.bitRate; break;
    case kSetStreamUrl: *capacity = 260; return s.streamUrl;
    default: return nullptr;
  }
  *capacity = 32;
  return o->current;
}
}  // namespace

HRESULT CCameraSetting_GM::SetValue(int32_t type, const char16_t* value, int32_t stream) {
  // The range must admit no type that TextField does not know, since its result is used below
  // without a null test.
  if (!Usable(stream) || !value || type < 1 || type > 7) return E_INVALIDARG;
  GmStreamSettingsRecord& s = rec.streams[stream];
  if (type == kSetFrameRate) {
    // atoi reads the leading number: "25 fps" gives 25, text without one gives 0.
    s.fps = std::atoi(text::Utf16ToUtf8(value).c_str());
    return 0;
  }
  size_t capacity = 0;
  char16_t* field = TextField(s, type, &capacity);
  text::CopyToField(field, capacity, std::u16string_view(value));
  return 0;
}

HRESULT CCameraSetting_GM::BuildStreamQuery(int32_t, std::u16string* out, int32_t stream) {
  if (!Usable(stream) || !out) return E_INVALIDARG;
  *out = text::Utf8ToUtf16(camapi::StreamBody(rec.streams[stream], stream + 1));
  return 0;
}

namespace {
// The limit needs both: noise reduction offered by the camera and switched on.
bool ThreeDnrLimits(const CameraSettingsRecord& r) { return r.threeDnrSupported && r.threeDnrOn; }
}  // namespace

int32_t CCameraSetting_GM::FillFrameRateCombo(QComboBox* combo, const GmStreamSettingsRecord& stream) {
  if (!combo) return 0;
  combo->clear();
  bool limit = ThreeDnrLimits(rec);
  for (int32_t i = 1; i <= stream.fpsMax; ++i) {
    QString item = QStringLiteral("%1 fps").arg(i);
    if (limit && i > 25) item += QStringLiteral("(3DNR off)");
    combo->addItem(item, i);
  }
  if (combo->count() == 0) return 0;
  // A rate above 25 is not preselected under the limit. With fpsMax 30 and fps 30, the "26 fps"
  // item is at index 25, so index 24, "25 fps", is chosen. The search text must match the label
  // built above exactly; if it is not found, item 0 is chosen.
  if (limit && stream.fps > 25) {
    int marked = combo->findText(QStringLiteral("26 fps(3DNR off)"));
    combo->setCurrentIndex(marked > 0 ? marked - 1 : 0);
  } else {
    camapi::SelectByPrefix(combo, QStringLiteral("%1 fps").arg(stream.fps));
  }
  return combo->count();
}

// Limited options stay in the list and are only marked; the item data keeps the text without the
// mark. Either limited text may be null.
int32_t CCameraSetting_GM::FillStringCombo(QComboBox* combo, const StreamOption& option, const char16_t* limited1,
                                           const char16_t* limited2) {
  if (!combo) return 0;
  combo->clear();
  bool limit = ThreeDnrLimits(rec);
  auto isLimited = [&](std::u16string_view s) {
    return (limited1 && s == std::u16string_view(limited1)) || (limited2 && s == std::u16string_view(limited2));
  };
  int firstLimited = -1;
  for (const std::u16string& o : option.options) {
    QString item = camapi::Q(o);
    if (limit && isLimited(o)) {
      // The count before insertion is this option's index. Only limited1 is remembered, so it
      // should be the earlier of the two limited options in the list.
      if (firstLimited < 0 && limited1 && o == std::u16string_view(limited1)) firstLimited = combo->count();
      item += QStringLiteral("(3DNR off)");
    }
    combo->addItem(item, camapi::Q(o));
  }
  if (combo->count() == 0) return 0;
  std::u16string_view current(option.current);
  // Falls back to the option before limited1: at index 2 it selects 1, at index 0 it stays on 0.
  // If limited1 is not listed, the prefix search still finds a marked current value.
  if (limit && isLimited(current) && firstLimited >= 0) {
    combo->setCurrentIndex(firstLimited > 0 ? firstLimited - 1 : 0);
  } else {
    camapi::SelectByPrefix(combo, camapi::Q(current));
  }
  return combo->count();
}

// ---------------------------------------------------------------- CGI family

CCameraSetting_Ti::CCameraSetting_Ti() = default;

int32_t CCameraSetting_Ti::FillOptions(QComboBox* combo, int32_t type, int32_t stream) {
  if (!Usable(stream) || !combo) return 0;
  GmStreamSettingsRecord& s = streams[stream];
  switch (type) {
    case kSetCodec: return FillFromOption(combo, s.codec);
    case kSetResolution: return FillFromOption(combo, s.resolution);
    // Here the frame rate is an option list of texts, unlike the counted list of the JSON family.
    case kSetFrameRate: return FillFromOption(combo, s.frameRate);
    case kSetRateControl: return FillFromOption(combo, s.rateControl);
    case kSetQuality: return FillFromOption(combo, s.quality);
    case kSetBitRate: return FillFromOption(combo, s.bitRate);
    default: return 1;
  }
}

const char16_t* CCameraSetting_Ti::GetValue(int32_t type, int32_t stream) {
  if (!Usable(stream)) return nullptr;
  size_t capacity = 0;
  // Each type, the frame rate included, is stored as text, so no separate buffer is needed; an
  // unknown type gives null.
  return TextField(streams[stream], type, &capacity);
}

HRESULT CCameraSetting_Ti::SetValue(int32_t type, const char16_t* value, int32_t stream) {
  if (!Usable(stream) || !value || type < 1 || type > 7) return E_INVALIDARG;
  size_t capacity = 0;
  // The frame rate goes to frameRate.current; the number fps is not updated.
  char16_t* field = TextField(streams[stream], type, &capacity);
  text::CopyToField(field, capacity, std::u16string_view(value));
  return 0;
}

HRESULT CCameraSetting_Ti::BuildStreamQuery(int32_t, std::u16string* out, int32_t stream) {
  if (!Usable(stream) || !out) return E_INVALIDARG;
  *out = text::Utf8ToUtf16(camapi::CgiStreamWriteQuery(streams[stream], stream + 1));
  return 0;
}

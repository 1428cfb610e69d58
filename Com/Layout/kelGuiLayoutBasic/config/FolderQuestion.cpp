#include "Com/Layout/kelGuiLayoutBasic/config/FolderQuestion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "common/helpers/conversion_state.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace fs = std::filesystem;

namespace folder_question {
namespace {

// Entries looked at in all: a folder of a great many is not listed to its end on the way to a
// question.
constexpr int kEntryBound = 20000;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Counts a foreign entry; the first in name order is the one named.
void Foreign(FolderContents* c, const std::string& shown) {
  const std::u16string name = text::Utf8ToUtf16(shown);
  if (c->foreign == 0 || name < c->firstForeign) c->firstForeign = name;
  ++c->foreign;
}

}  // namespace

bool ArchiveTopEntry(std::string_view name, bool folder) {
  // A week folder is named by its start; a file of digits is nothing the archive writes.
  if (folder && AllDigits(name)) return true;
  return helpers::IsArchiveFileName(name);
}

bool ArchiveWeekEntry(std::string_view name) {
  // Clips (<id>.clp), clips being written (rec-....part, <id>.clp.part) and the copies a
  // recovery makes of a cut clip (.tmp, .part.tmp).
  return EndsWith(name, ".clp") || EndsWith(name, ".part") || EndsWith(name, ".tmp");
}

FolderContents Inspect(const std::u16string& folder) {
  FolderContents c;
  const fs::path top(text::Utf16ToUtf8(folder));
  std::error_code ec;
  if (!fs::exists(top, ec)) {
    c.readable = !ec;  // missing: made when recording starts, empty; not looked into: unknown
    return c;
  }
  int seen = 0;
  fs::directory_iterator it(top, ec), end;
  if (ec) {
    c.readable = false;
    return c;
  }
  for (; it != end && seen < kEntryBound && c.foreign < kCountBound; it.increment(ec)) {
    if (ec) break;
    ++seen;
    const std::string name = it->path().filename().string();
    // A link is what it is, not what it leads to: a link named like a week folder is not one.
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    const bool isFolder = !sec && fs::is_directory(st);
    if (!ArchiveTopEntry(name, isFolder)) {
      Foreign(&c, name);
      continue;
    }
    if (name == helpers::kIndexName && fs::is_regular_file(st)) c.recordings = true;
    if (!isFolder || !AllDigits(name)) continue;
    std::error_code wec;
    for (fs::directory_iterator w(it->path(), wec); !wec && w != end && seen < kEntryBound && c.foreign < kCountBound;
         w.increment(wec)) {
      ++seen;
      const std::string inner = w->path().filename().string();
      if (!ArchiveWeekEntry(inner)) Foreign(&c, name + "/" + inner);
    }
  }
  if (ec) c.readable = false;  // the listing was cut short: what it holds is not known
  return c;
}

QString Question(const std::u16string& from, const std::u16string& to, const FolderContents& contents) {
  using layout::TextU16;
  std::u16string q = FormatCatalogueText(TextU16(txt::kFolderMoveQuestion), {to, from});
  if (contents.recordings) q += u"\n\n" + FormatCatalogueText(TextU16(txt::kFolderHoldsRecordings), {to});
  if (contents.foreign > 0)
    q += u"\n\n" + FormatCatalogueText(TextU16(txt::kFolderHoldsOtherFiles), {to, contents.firstForeign});
  if (!contents.readable) q += u"\n\n" + FormatCatalogueText(TextU16(txt::kFolderContentsUnknown), {to});
  q += u"\n\n" + TextU16(txt::kChangeRecordingFolderAsk);
  return QString::fromStdU16String(q);
}

}  // namespace folder_question

#include "Com/Media/avmedia/stream_toolkit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>

#include "Com/Media/avmedia/export.h"
#include "Com/Media/avmedia/media_file.h"
#include "common/helpers/conversion_state.h"
#include "common/recindex/recording_index.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace fs = std::filesystem;

namespace {

// 0 once a file's data, or a folder's names (a file created or renamed in it), are on
// the disk; else the errno of the failure.
int SyncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int r = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return r;
}

// A file's identity: the index opened under a name is the one the name leads to while
// both are equal.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
bool IdOf(const std::string& path, FileId* id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}
// A folder another file system is mounted on (a disk, a share): its device differs from
// its parent's.
bool IsMountPoint(const std::string& dir) {
  struct stat self, parent;
  return ::stat(dir.c_str(), &self) == 0 && ::stat((fs::path(dir) / "..").c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

constexpr int64_t kWeekUs = 604800000000LL;   // one recording group
constexpr int64_t kBinSpanUs = 3600000000LL;  // one bin: a channel's clips of one hour

using recindex::Table;

struct Group {
  int64_t start = 0;
  int64_t end = 0;
};

std::string Num(int64_t v) { return std::to_string(v); }
// A table of the index in brackets, as statements name it.
std::u16string Tb(Table kind, int64_t group) { return u"[" + recindex::TableName(kind, group) + u"]"; }

std::string ClipFileName(int64_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIX64 ".clp", static_cast<uint64_t>(id));
  return name;
}

// A clip file the archive named itself: an unfinished clip "rec-<channel>-<ticket>-<start
// µs>.part" as BeginClip names it, or a row-less clip file set aside as "<id>.clp.part".
bool NamedByArchive(const std::string& name) {
  int channel = 0, used = 0;
  long long ticket = 0, start = 0;
  if (std::sscanf(name.c_str(), "rec-%d-%lld-%lld.part%n", &channel, &ticket, &start, &used) == 3 &&
      used == static_cast<int>(name.size()))
    return true;
  return name.size() == 25 && name.compare(16, 9, ".clp.part") == 0 &&
         std::all_of(name.begin(), name.begin() + 16, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A group folder name read from a record: decimal digits only, so it stays inside the storage folder.
bool IsGroupFolder(const std::u16string& s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

class CStreamToolkit final : public com::Object<CStreamToolkit, IStreamToolkit, IArchiveStore> {
 public:
  ~CStreamToolkit() override { CloseDB(); }

  // ---------------------------------------------------------------- IStreamToolkit
  HRESULT OpenDB(const char16_t* sBinPrefix, const char16_t* sDBFile, uint64_t nMaximumDBLength,
                 int64_t nMaximumFileDuration, int32_t iSweepingMode) override {
    if (!sBinPrefix || !*sBinPrefix) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(lock_);
    CloseDB();
    storage_ = PathFromWide(sBinPrefix);
    std::string dbName = sDBFile && *sDBFile ? PathFromWide(sDBFile) : std::string("master2.db");
    dbPath_ = fs::path(dbName).is_absolute() ? dbName : (fs::path(storage_) / dbName).string();
    std::error_code ec;
    fs::create_directories(storage_, ec);
    if (!fs::is_directory(storage_)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    storageIsMount_ = IsMountPoint(storage_);
    if (!OpenIndex()) {
      CloseDB();
      return E_FAIL;
    }
    maxDB_ = nMaximumDBLength;
    maxDuration_ = nMaximumFileDuration;
    sweeping_ = iSweepingMode;
    Recover();
    NoteForeignEntries();
    return S_OK;
  }

  HRESULT SetSweepingMode(int32_t mode) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    sweeping_ = mode;
    return S_OK;
  }
  HRESULT SetMaximumDBLength(uint64_t n) override {
    uint64_t swept;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      maxDB_ = n;
      swept = Sweep();
    }
    Notify(swept);
    return S_OK;
  }
  HRESULT GetBinPrefix(char16_t** out) override {
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::u16string w = text::Utf8ToUtf16(storage_);
    auto* p = static_cast<char16_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(char16_t)));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    *out = p;
    return S_OK;
  }
  HRESULT GetMaximumDBLength(uint64_t* out) override {
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(lock_);
    *out = maxDB_;
    return S_OK;
  }
  HRESULT GetMaximumFileDuration(int64_t* out) override {
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(lock_);
    *out = maxDuration_;
    return S_OK;
  }

  HRESULT GetChannels(uint64_t usStart, uint64_t usEnd, uint16_t** ppIds, uint32_t* pCount) override {
    if (!ppIds || !pCount) return E_POINTER;
    *ppIds = nullptr;
    *pCount = 0;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!db_.isOpen()) return E_MEDIA_NOT_INITIALIZED;
    const int64_t s = static_cast<int64_t>(std::min<uint64_t>(usStart, INT64_MAX));
    const int64_t e = static_cast<int64_t>(std::min<uint64_t>(usEnd, INT64_MAX));
    std::set<uint16_t> ids;
    for (const Group& gr : Groups()) {
      if (gr.start > e) continue;
      Each(u"SELECT DISTINCT b.channel_id FROM " + Tb(Table::Bins, gr.start) + u" b JOIN " + Tb(Table::Clips, gr.start) +
               u" c ON c.bid = b.id WHERE c.end_time >= ?1 AND c.creation_time <= ?2;",
           {s, e}, [&](CppSQLite3Query& q) { ids.insert(static_cast<uint16_t>(q.getInt64Field(0))); });
    }
    for (const auto& [ticket, p] : pending_) {
      const Written w = WrittenOf(ticket);
      if (w.endUs > p.start && w.endUs >= s && p.start <= e) ids.insert(p.channel);
    }
    if (ids.empty()) return S_OK;
    auto* out = static_cast<uint16_t*>(CoTaskMemAlloc(ids.size() * sizeof(uint16_t)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(ids.begin(), ids.end(), out);
    *ppIds = out;
    *pCount = static_cast<uint32_t>(ids.size());
    return S_OK;
  }

  HRESULT GetRange(uint16_t ch, int64_t start, int64_t end, bin_t** ppBins, uint32_t* pCount) override {
    if (!ppBins || !pCount) return E_POINTER;
    *ppBins = nullptr;
    *pCount = 0;
    if (start > end) return E_ARCHIVE_BAD_RANGE;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!db_.isOpen()) return E_MEDIA_NOT_INITIALIZED;
    struct BinRows {
      int64_t id;
      std::vector<clip_t> clips;
    };
    std::vector<BinRows> found;
    for (const Group& gr : Groups()) {
      if (gr.start > end) continue;
      const std::string G = Num(gr.start);
      // One pass over the group's clips, each finding its bin by the bins' key: the clips have
      // no index on their bin, so a query a bin read every clip once per bin (a week of clips
      // a minute on 16 channels: 168 bins x 161,280 clips, 5 to 20 s for one channel).
      const std::u16string sql = u"SELECT c.bid, c.id, c.creation_time, c.end_time, " + InfoExpr(gr.start) +
                                 u" FROM " + Tb(Table::Clips, gr.start) + u" c CROSS JOIN " +
                                 Tb(Table::Bins, gr.start) + u" b ON b.id = c.bid " + InfoJoin(gr.start) +
                                 u" WHERE b.channel_id = ?1 AND c.end_time >= ?2 AND c.creation_time <= ?3 "
                                 u"ORDER BY b.time_slot, b.id, c.creation_time, c.id;";
      Each(sql, {static_cast<int>(ch), start, end}, [&](CppSQLite3Query& q) {
        const int64_t bin = q.getInt64Field(0);
        if (found.empty() || found.back().id != bin) found.push_back(BinRows{bin, {}});
        clip_t c{};
        c.nId = q.getInt64Field(1);
        c.nCreationTime = q.getInt64Field(2);
        c.nEndTime = q.getInt64Field(3);
        c.nInfo = static_cast<uint32_t>(q.getInt64Field(4));
        text::CopyToField(c.strSubFolder, 20, std::u16string_view(text::Utf8ToUtf16(G)));
        found.back().clips.push_back(c);
      });
    }
    // The clips being written, as far as their recorders have flushed them: nothing of a clip
    // whose first blocks have not reached the file yet can be read.
    for (const auto& [ticket, p] : pending_) {
      if (p.channel != ch) continue;
      const Written w = WrittenOf(ticket);
      if (w.endUs <= p.start || w.endUs < start || p.start > end) continue;
      clip_t c{};
      c.nId = -static_cast<int64_t>(ticket);
      c.nCreationTime = p.start;
      c.nEndTime = w.endUs;
      c.nInfo = w.info;
      text::CopyToField(c.strSubFolder, 20, std::u16string_view(text::Utf8ToUtf16(Num(p.group))));
      found.push_back(BinRows{c.nId, {c}});
    }
    std::sort(found.begin(), found.end(),
              [](const BinRows& a, const BinRows& b) { return a.clips.front().nCreationTime < b.clips.front().nCreationTime; });
    if (found.empty()) return S_OK;
    auto* bins = static_cast<bin_t*>(CoTaskMemAlloc(found.size() * sizeof(bin_t)));
    if (!bins) return E_OUTOFMEMORY;
    for (size_t i = 0; i < found.size(); ++i) {
      bins[i].nId = found[i].id;
      bins[i].nCount = static_cast<uint32_t>(found[i].clips.size());
      bins[i].pClips = static_cast<clip_t*>(CoTaskMemAlloc(found[i].clips.size() * sizeof(clip_t)));
      if (!bins[i].pClips) {
        FreeBins(bins, static_cast<uint32_t>(i));
        return E_OUTOFMEMORY;
      }
      std::memcpy(bins[i].pClips, found[i].clips.data(), found[i].clips.size() * sizeof(clip_t));
    }
    *ppBins = bins;
    *pCount = static_cast<uint32_t>(found.size());
    return S_OK;
  }

  HRESULT LockRange(uint16_t ch, int64_t start, int64_t end, bin_t** ppBins, uint32_t* pCount) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    HRESULT hr = GetRange(ch, start, end, ppBins, pCount);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < *pCount; ++i)
      for (uint32_t j = 0; j < (*ppBins)[i].nCount; ++j) locked_.insert(ClipKey((*ppBins)[i].pClips[j]));
    return hr;
  }

  HRESULT UnlockRange(uint16_t, bin_t* pBins, uint32_t nCount) override {
    if (!pBins && nCount) return E_POINTER;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      for (uint32_t i = 0; i < nCount; ++i)
        for (uint32_t j = 0; j < pBins[i].nCount; ++j) ReleaseLock(ClipKey(pBins[i].pClips[j]));
    }
    FreeBins(pBins, nCount);
    return S_OK;
  }

  HRESULT ExportRange(uint16_t ch, bin_t* pBins, uint32_t nCount, const char16_t* sPrefix, int32_t nFmt,
                      int64_t start, int64_t end, HWND hWnd) override {
    if (!sPrefix || (!pBins && nCount)) return E_POINTER;
    if (start >= end) return E_ARCHIVE_BAD_RANGE;
    std::vector<ExportClip> clips;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      if (!db_.isOpen()) return E_MEDIA_NOT_INITIALIZED;
      for (uint32_t i = 0; i < nCount; ++i)
        for (uint32_t j = 0; j < pBins[i].nCount; ++j) {
          const clip_t c = pBins[i].pClips[j];
          // A clip listed while it was written holds what its recorder has written since, too.
          const int64_t clipEnd = c.nId < 0 ? std::max(c.nEndTime, WrittenOf(static_cast<uint64_t>(-c.nId)).endUs) : c.nEndTime;
          if (clipEnd < start || c.nCreationTime > end) continue;
          char path[4096];
          if (FAILED(ClipPath(&c, path, sizeof path))) continue;
          ExportClip clip{path, c.nCreationTime, clipEnd};
          if (c.nId < 0)
            clip.where = [this, c] {
              char now[4096];
              return SUCCEEDED(ClipPath(&c, now, sizeof now)) ? std::string(now) : std::string();
            };
          clips.push_back(std::move(clip));
        }
    }
    std::sort(clips.begin(), clips.end(), [](const ExportClip& a, const ExportClip& b) { return a.start < b.start; });
    if (clips.empty()) return E_FAIL;
    return ExportClips(clips, PathFromWide(sPrefix), ch, nFmt == 0 ? eMP4 : eAVI, start, end, hWnd, nullptr);
  }

  HRESULT CloseDB() override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A clip still being written keeps its file: the next opening indexes what it holds.
    pending_.clear();
    orphans_.clear();
    {
      std::lock_guard<std::mutex> w(writtenLock_);
      written_.clear();
    }
    db_.close();
    dbPath_.clear();
    return S_OK;
  }

  // ---------------------------------------------------------------- IArchiveStore
  HRESULT BeginClip(uint16_t channel, int64_t startUs, char* path, uint32_t pathSize, uint64_t* ticket) override {
    if (!path || !ticket) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (dbPath_.empty()) return E_MEDIA_NOT_INITIALIZED;
    if (!StorageThere()) return E_ARCHIVE_FOLDER_GONE;
    if (!IndexThere()) return E_FAIL;
    int64_t group = GroupFor(startUs);
    if (group < 0) return DbFailure();
    fs::path dir = fs::path(storage_) / Num(group);
    // A new group's folder reaches the disk with its name before any clip is indexed in it.
    // Only the group's own level is made: the storage folder above it is the operator's.
    if (::mkdir(dir.c_str(), 0777) == 0) {
      SyncToDisk(storage_);
    } else if (errno != EEXIST) {
      return errno == ENOSPC ? E_ARCHIVE_DISK_FULL : errno == ENOENT ? E_ARCHIVE_FOLDER_GONE : E_FAIL;
    }
    if (!fs::is_directory(dir)) return E_FAIL;
    const uint64_t t = nextTicket_++;
    std::string temp = (dir / ("rec-" + Num(channel) + "-" + Num(static_cast<int64_t>(t)) + "-" + Num(startUs) + ".part")).string();
    if (temp.size() + 1 > pathSize) return E_INVALIDARG;
    std::memcpy(path, temp.c_str(), temp.size() + 1);
    pending_[t] = Pending{channel, startUs, group, temp};
    {
      std::lock_guard<std::mutex> w(writtenLock_);
      written_[t] = Written{0, startUs, 0, false, 0, startUs, channel, group};
      ForgetOldWritten();
    }
    *ticket = t;
    return S_OK;
  }

  HRESULT CommitClip(uint64_t ticket, int64_t endUs, uint32_t info) override {
    uint64_t swept = 0;
    HRESULT hr;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      auto it = pending_.find(ticket);
      if (it == pending_.end()) return E_INVALIDARG;
      const Pending p = it->second;
      pending_.erase(it);
      int64_t cid = 0;
      hr = IndexFile(p.channel, p.start, p.group, p.temp, endUs, info, p.droppedPictures, &cid);
      Finished(ticket, std::max(endUs, p.start), 0);
      if (FAILED(hr)) {
        // Kept for a later try: the disk may take the row once there is room again.
        orphans_.push_back(Orphan{p, info, ticket});
      } else {
        BecameRow(ticket, p.group, Row{p.group, cid});
        // The disk took a clip: those that could not be indexed before get their turn.
        SalvageOrphans();
        swept = Sweep();
      }
    }
    Notify(swept);
    return hr;
  }

  HRESULT NoteDroppedPictures(uint64_t ticket, uint32_t pictures) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = pending_.find(ticket);
    if (it == pending_.end()) return E_INVALIDARG;
    it->second.droppedPictures += pictures;
    return S_OK;
  }

  HRESULT KeepPartialClip(uint64_t ticket, uint32_t info) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = pending_.find(ticket);
    if (it == pending_.end()) return E_INVALIDARG;
    orphans_.push_back(Orphan{it->second, info, ticket});
    pending_.erase(it);
    Finished(ticket, WrittenOf(ticket).endUs, 0);
    return S_OK;
  }

  HRESULT ReportRecordingFault(uint16_t channel, int32_t error) override {
    std::string storage;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      storage = storage_;
    }
    return poster_.PostRecordingFault(channel, error, storage);
  }

  HRESULT AbortClip(uint64_t ticket) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = pending_.find(ticket);
    if (it == pending_.end()) return S_FALSE;
    std::error_code ec;
    fs::remove(it->second.temp, ec);
    pending_.erase(it);
    std::lock_guard<std::mutex> w(writtenLock_);
    written_.erase(ticket);
    return S_OK;
  }

  HRESULT ClipPath(const clip_t* clip, char* path, uint32_t pathSize) override {
    if (!clip || !path) return E_POINTER;
    std::u16string folder(clip->strSubFolder, text::U16Length(clip->strSubFolder, 20));
    if (!IsGroupFolder(folder) || clip->nId == 0 || clip->nId == INT64_MIN) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(lock_);
    int64_t id = clip->nId;
    std::string p;
    if (id < 0) {
      const uint64_t ticket = static_cast<uint64_t>(-id);
      if (auto it = pending_.find(ticket); it != pending_.end()) {
        p = it->second.temp;
      } else {
        // Indexed since it was listed: the file it became.
        id = WrittenOf(ticket).finalId;
        if (id <= 0) return E_INVALIDARG;
      }
    }
    if (p.empty()) p = (fs::path(storage_) / text::Utf16ToUtf8(folder) / ClipFileName(id)).string();
    if (p.size() + 1 > pathSize) return E_INVALIDARG;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return S_OK;
  }

  HRESULT GetUsage(uint64_t* totalBytes, int32_t* sweepingMode) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (totalBytes) *totalBytes = total_;
    if (sweepingMode) *sweepingMode = sweeping_;
    return S_OK;
  }

  HRESULT NoteWritten(uint64_t ticket, uint64_t bytes, int64_t endUs, uint32_t info) override {
    std::lock_guard<std::mutex> g(writtenLock_);
    auto it = written_.find(ticket);
    if (it == written_.end() || it->second.finished) return E_INVALIDARG;
    it->second.bytes = std::max(it->second.bytes, bytes);
    it->second.endUs = std::max(it->second.endUs, endUs);
    it->second.info = info;
    return S_OK;
  }

  HRESULT ClipWrittenTo(const clip_t* clip, uint64_t* bytes, int64_t* endUs) override {
    if (!clip || !bytes || !endUs) return E_POINTER;
    if (clip->nId > 0) {
      *bytes = UINT64_MAX;
      *endUs = clip->nEndTime;
      return S_FALSE;
    }
    if (clip->nId == 0 || clip->nId == INT64_MIN) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(writtenLock_);
    auto it = written_.find(static_cast<uint64_t>(-clip->nId));
    if (it == written_.end()) return E_INVALIDARG;
    *endUs = it->second.endUs;
    if (it->second.finished) {
      *bytes = UINT64_MAX;
      return S_FALSE;
    }
    *bytes = it->second.bytes;
    return S_OK;
  }

  HRESULT ClipBegunAfter(uint16_t channel, int64_t afterUs, clip_t* next) override {
    if (!next) return E_POINTER;
    std::lock_guard<std::mutex> g(writtenLock_);
    auto found = written_.end();
    for (auto it = written_.begin(); it != written_.end(); ++it) {
      const Written& w = it->second;
      if (w.channel != channel || w.startUs <= afterUs || w.bytes == 0 || w.endUs <= w.startUs) continue;
      if (found == written_.end() || w.startUs < found->second.startUs) found = it;
    }
    if (found == written_.end()) return S_FALSE;
    *next = clip_t{};
    next->nId = -static_cast<int64_t>(found->first);
    next->nCreationTime = found->second.startUs;
    next->nEndTime = found->second.endUs;
    next->nInfo = found->second.info;
    text::CopyToField(next->strSubFolder, 20, std::u16string_view(text::Utf8ToUtf16(Num(found->second.group))));
    return S_OK;
  }

  HRESULT SetSweepObserver(std::function<void(uint64_t)> observer) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    observer_ = std::move(observer);
    return S_OK;
  }

 private:
  struct Pending {
    uint16_t channel;
    int64_t start;
    int64_t group;
    std::string temp;
    uint32_t droppedPictures = 0;  // pictures the recorder could not take in time
  };
  // A clip's row in the index: its group and id.
  struct Row {
    int64_t group = 0, id = 0;
  };
  // How far a clip's recorder has written it (under writtenLock_). A finished clip stays
  // known a while, so a reader that found it being written reaches the file it became.
  struct Written {
    uint64_t bytes = 0;
    int64_t endUs = 0;
    uint32_t info = 0;
    bool finished = false;
    int64_t finalId = 0;  // its row once indexed
    int64_t startUs = 0;
    uint16_t channel = 0;
    int64_t group = 0;
  };
  Written WrittenOf(uint64_t ticket) {
    std::lock_guard<std::mutex> g(writtenLock_);
    auto it = written_.find(ticket);
    return it == written_.end() ? Written{} : it->second;
  }
  void Finished(uint64_t ticket, int64_t endUs, int64_t finalId) {
    std::lock_guard<std::mutex> g(writtenLock_);
    auto it = written_.find(ticket);
    if (it == written_.end()) return;
    it->second.finished = true;
    it->second.endUs = endUs;
    it->second.finalId = finalId;
  }
  // Finished clips are remembered for the last kWrittenKept tickets only.
  void ForgetOldWritten() {
    constexpr size_t kWrittenKept = 256;
    for (auto it = written_.begin(); written_.size() > kWrittenKept && it != written_.end();)
      it = it->second.finished ? written_.erase(it) : std::next(it);
  }

  static void Trace(const char* what, const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "%s: %s", what, e.errorMessage());
  }

  // Opens (or makes) the index at dbPath_ and remembers which file that is.
  bool OpenIndex() {
    try {
      db_.open(text::Utf8ToUtf16(dbPath_));
    } catch (const CppSQLite3Exception& e) {
      Trace("the index could not be opened", e);
      db_.close();
      return false;
    }
    if (!Exec(recindex::CreateTableSql(Table::GroupInfo))) {
      db_.close();
      return false;
    }
    indexId_ = FileId();
    IdOf(dbPath_, &indexId_);
    return true;
  }

  // The storage folder is where the archive opened it: there, a folder, and still the
  // mount point it was (an unmounted disk leaves an empty folder of the disk beneath).
  bool StorageThere() const {
    struct stat st;
    if (::stat(storage_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !storageIsMount_ || IsMountPoint(storage_);
  }

  // The index file went with its folder (removed, or its disk swapped): what the open
  // connection writes would reach no one. A new index is made where it was, and made
  // consistent with what the folder holds now.
  bool IndexThere() {
    FileId now;
    if (db_.isOpen() && IdOf(dbPath_, &now) && now == indexId_) return true;
    TRELO_TRACE(trace::kWarn, "the recording index %s is gone with its folder; a new one is made", dbPath_.c_str());
    db_.close();
    if (!OpenIndex()) return false;
    Recover();
    return true;
  }

  // Files and folders in the storage folder the archive did not make stay where they are;
  // the log notes them once, so a folder shared with other things is not a surprise.
  void NoteForeignEntries() {
    const std::string index = fs::path(dbPath_).filename().string();
    std::set<std::string> own = {index};
    for (const char* suffix : {"-journal", "-wal", "-shm"}) own.insert(index + suffix);
    for (const Group& gr : Groups()) own.insert(Num(gr.start));
    std::error_code ec;
    int count = 0;
    std::string first;
    for (auto& e : fs::directory_iterator(storage_, ec)) {
      const std::string name = e.path().filename().string();
      if (own.count(name) || helpers::IsArchiveFileName(name)) continue;
      if (count++ == 0) first = name;
    }
    if (count)
      TRELO_TRACE(trace::kWarn,
                  "the recording folder %s holds %d files or folders that are not the archive's (\"%s\" among them); "
                  "they are left as they are",
                  storage_.c_str(), count, first.c_str());
  }
  // One statement with bound values; false (traced) when SQLite refused it, and then
  // DbFailure() says why.
  bool Exec(const std::u16string& sql, const SqlArgs& args = {}) {
    lastFailureFull_ = false;
    if (!db_.isOpen()) return false;
    try {
      db_.execDML(sql, args);
      return true;
    } catch (const CppSQLite3Exception& e) {
      lastFailureFull_ = e.isDiskFull();
      Trace("a statement failed", e);
      return false;
    }
  }
  // Calls row(query) for each row while it answers true (or always, when it answers
  // nothing); false (traced) when the query failed.
  template <class Row>
  bool Each(const std::u16string& sql, const SqlArgs& args, Row&& row) {
    lastFailureFull_ = false;
    if (!db_.isOpen()) return false;
    try {
      for (auto q = db_.execQuery(sql, args); !q.eof(); q.nextRow()) {
        if constexpr (std::is_same_v<decltype(row(q)), bool>) {
          if (!row(q)) break;
        } else {
          row(q);
        }
      }
      return true;
    } catch (const CppSQLite3Exception& e) {
      lastFailureFull_ = e.isDiskFull();
      Trace("a query failed", e);
      return false;
    }
  }
  bool Any(const std::u16string& sql, const SqlArgs& args) {
    bool any = false;
    Each(sql, args, [&](CppSQLite3Query&) { any = true; });
    return any;
  }

  bool HasTable(Table kind, int64_t group) {
    return Any(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;", {recindex::TableName(kind, group)});
  }
  // Clips folded with their extra information carry `info` themselves.
  bool HasInfoColumn(int64_t group) {
    return Any(u"SELECT 1 FROM pragma_table_info(?1) WHERE name = 'info';", {recindex::TableName(Table::Clips, group)});
  }
  std::u16string InfoExpr(int64_t group) {
    const bool col = HasInfoColumn(group), extra = HasTable(Table::ClipsExtraInfo, group);
    if (col && extra) return u"(c.info | IFNULL(x.info, 0))";
    if (col) return u"c.info";
    if (extra) return u"IFNULL(x.info, 0)";
    return u"0";
  }
  std::u16string InfoJoin(int64_t group) {
    if (!HasTable(Table::ClipsExtraInfo, group)) return u"";
    return u"LEFT JOIN " + Tb(Table::ClipsExtraInfo, group) + u" x ON x.cid = c.id";
  }

  std::vector<Group> Groups() {
    std::vector<Group> all, out;
    Each(u"SELECT start_time, end_time FROM binsgroupinfo ORDER BY start_time;", {},
         [&](CppSQLite3Query& q) { all.push_back(Group{q.getInt64Field(0), q.getInt64Field(1)}); });
    for (const Group& gr : all)
      if (HasTable(Table::Clips, gr.start) && HasTable(Table::Bins, gr.start)) out.push_back(gr);
    return out;
  }

  int64_t MaxId(Table kind) {
    int64_t best = 0;
    for (const Group& gr : Groups())
      Each(u"SELECT MAX(id) FROM " + Tb(kind, gr.start) + u";", {},
           [&](CppSQLite3Query& q) { best = std::max(best, q.getInt64Field(0)); });
    return best;
  }

  // The group a clip starting at t belongs to, created when missing; -1 on failure.
  int64_t GroupFor(int64_t t) {
    int64_t group = -1;
    Each(u"SELECT start_time FROM binsgroupinfo WHERE start_time <= ?1 AND ?1 < start_time + ?2 "
         u"ORDER BY start_time DESC LIMIT 1;",
         {t, kWeekUs}, [&](CppSQLite3Query& q) { group = q.getInt64Field(0); });
    if (group < 0) {
      if (!Exec(u"INSERT INTO binsgroupinfo (start_time, end_time) VALUES (?1, ?1);", {t})) return -1;
      group = t;
    }
    if (!HasTable(Table::Clips, group)) {
      // Ids run on across groups, so a clip id names one file of the archive.
      const int64_t binSeq = MaxId(Table::Bins), clipSeq = MaxId(Table::Clips);
      for (Table kind : {Table::Bins, Table::Clips, Table::ClipsExtraInfo})
        if (!Exec(recindex::CreateTableSql(kind, group))) return -1;
      Exec(u"INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2), (?3, ?4);",
           {recindex::TableName(Table::Bins, group), binSeq, recindex::TableName(Table::Clips, group), clipSeq});
    }
    return group;
  }

  // The last failed statement's result: E_ARCHIVE_DISK_FULL when the disk had no room for it.
  HRESULT DbFailure() const { return lastFailureFull_ ? E_ARCHIVE_DISK_FULL : E_FAIL; }

  // Indexes a written clip file in the order that leaves nothing pointing at data a power
  // cut could take: the file's data onto the disk, the file under its clip name, that
  // name onto the disk (its folder synced), and only then the index row. On failure the
  // file stays under the name it had (never deleted) and the index as it was.
  HRESULT IndexFile(uint16_t channel, int64_t start, int64_t group, const std::string& file, int64_t endUs,
                    uint32_t info, uint32_t droppedPictures = 0, int64_t* indexedId = nullptr) {
    std::error_code ec;
    const uint64_t size = fs::file_size(file, ec);
    if (ec || size == 0 || !db_.isOpen()) return E_FAIL;
    if (const int e = SyncToDisk(file)) {
      TRELO_TRACE(trace::kError, "%s did not reach the disk: %s", file.c_str(), std::strerror(e));
      return e == ENOSPC ? E_ARCHIVE_DISK_FULL : E_FAIL;
    }
    const std::string G = Num(group);
    if (!Exec(u"BEGIN IMMEDIATE;")) return DbFailure();
    auto fail = [&](HRESULT hr) {
      Exec(u"ROLLBACK;");
      TRELO_TRACE(trace::kError, "%s could not be indexed (0x%08x); it is kept for a later try", file.c_str(),
                  static_cast<unsigned>(hr));
      return hr;
    };
    int64_t bid = -1;
    Each(u"SELECT id, time_slot, max_duration FROM " + Tb(Table::Bins, group) +
             u" WHERE channel_id = ?1 ORDER BY time_slot DESC, id DESC LIMIT 1;",
         {static_cast<int>(channel)}, [&](CppSQLite3Query& q) {
           const int64_t slot = q.getInt64Field(1);
           if (start >= slot && start < slot + q.getInt64Field(2)) bid = q.getInt64Field(0);
         });
    if (bid < 0) {
      if (!Exec(u"INSERT INTO " + Tb(Table::Bins, group) + u" (channel_id, time_slot, max_duration) VALUES (?1, ?2, ?3);",
                {static_cast<int>(channel), start, kBinSpanUs}))
        return fail(DbFailure());
      bid = db_.lastRowId();
    }
    if (!Exec(u"INSERT INTO " + Tb(Table::Clips, group) +
                  u" (bid, length, creation_time, end_time) VALUES (?1, ?2, ?3, ?4);",
              {bid, static_cast<int64_t>(size), start, std::max(endUs, start)}))
      return fail(DbFailure());
    const int64_t cid = db_.lastRowId();
    if (HasInfoColumn(group)) {
      if (!Exec(u"UPDATE " + Tb(Table::Clips, group) + u" SET info = ?1 WHERE id = ?2;", {static_cast<int64_t>(info), cid}))
        return fail(DbFailure());
    } else {
      if (!Exec(recindex::CreateTableSql(Table::ClipsExtraInfo, group)) ||
          !Exec(u"INSERT INTO " + Tb(Table::ClipsExtraInfo, group) + u" (bid, cid, info) VALUES (?1, ?2, ?3);",
                {bid, cid, static_cast<int64_t>(info)}))
        return fail(DbFailure());
    }
    if (droppedPictures &&
        (!Exec(recindex::CreateTableSql(Table::ClipsDropped, group)) ||
         !Exec(u"INSERT INTO " + Tb(Table::ClipsDropped, group) + u" (cid, pictures) VALUES (?1, ?2);",
               {cid, static_cast<int64_t>(droppedPictures)})))
      return fail(DbFailure());
    if (!Exec(u"UPDATE binsgroupinfo SET end_time = MAX(end_time, ?1) WHERE start_time = ?2;",
              {std::max(endUs, start), group}))
      return fail(DbFailure());
    const fs::path folder = fs::path(storage_) / G;
    const std::string final = (folder / ClipFileName(cid)).string();
    if (::rename(file.c_str(), final.c_str()) != 0) return fail(errno == ENOSPC ? E_ARCHIVE_DISK_FULL : E_FAIL);
    const int folderError = SyncToDisk(folder.string());
    if (folderError || !Exec(u"COMMIT;")) {
      const HRESULT hr = folderError == ENOSPC ? E_ARCHIVE_DISK_FULL : folderError ? E_FAIL : DbFailure();
      ::rename(final.c_str(), file.c_str());
      return fail(hr);
    }
    total_ += size;
    if (indexedId) *indexedId = cid;
    return S_OK;
  }

  // Indexes the readable part of a clip file the recorder could not finish: copied whole
  // into a finished file beside it, which is indexed, and then the cut file goes. A file
  // with no readable picture goes at once; one that cannot be copied now stays.
  // `channel`, `start` and `info` stand where the file's own tags are missing. A file neither
  // named by the archive nor tagged by the recorder is left as it is. `indexed` (when given)
  // receives the row the clip became, none when it became no row.
  bool Salvage(const std::string& file, int32_t channel, int64_t start, uint32_t info, Row* indexed = nullptr) {
    std::error_code ec;
    if (!NamedByArchive(fs::path(file).filename().string()) && !IsRecorderClip(file)) {
      TRELO_TRACE(trace::kWarn, "%s is not a clip the recorder wrote; it is left as it is", file.c_str());
      return true;
    }
    const std::string copy = file + ".tmp";
    SalvagedClip found;
    const bool readable = SalvageClipFile(file, copy, &found);
    if (found.startUs > 0) start = found.startUs;
    if (found.channel >= 0) channel = found.channel;
    if (found.info >= 0) info = static_cast<uint32_t>(found.info);
    if (!readable || channel < 0 || start <= 0) {
      fs::remove(copy, ec);
      if (found.writeError) return false;
      TRELO_TRACE(trace::kWarn, "%s holds no readable recording; removed", file.c_str());
      fs::remove(file, ec);
      return true;
    }
    const int64_t group = GroupFor(start);
    int64_t id = 0;
    if (group < 0 || FAILED(IndexFile(uint16_t(channel), start, group, copy, start + found.endMs * 1000, info, 0, &id))) {
      fs::remove(copy, ec);
      return false;
    }
    if (indexed) *indexed = Row{group, id};
    fs::remove(file, ec);
    TRELO_TRACE(trace::kWarn, "channel %d: %.1f s of an unfinished clip indexed from %s", channel,
                double(found.endMs) / 1000.0, file.c_str());
    return true;
  }

  void SalvageOrphans() {
    std::vector<Orphan> left;
    for (const Orphan& o : orphans_) {
      std::error_code ec;
      if (!fs::exists(o.clip.temp, ec)) {
        TRELO_TRACE(trace::kWarn, "%s went with its folder before it could be indexed", o.clip.temp.c_str());
        continue;
      }
      Row row;
      if (!Salvage(o.clip.temp, o.clip.channel, o.clip.start, o.info, &row)) {
        left.push_back(o);
        continue;
      }
      // Read and locked while it was written, it may be played still: its locks go with it.
      if (o.ticket) BecameRow(o.ticket, o.clip.group, row);
    }
    orphans_ = std::move(left);
  }

  // A clip listed under its ticket while it was written is indexed as `row`, when its
  // recording ends or later from what its file holds: readers that listed it reach the
  // file it became, and the locks on it hold that row.
  void BecameRow(uint64_t ticket, int64_t listedGroup, const Row& row) {
    if (row.id <= 0) return;
    {
      std::lock_guard<std::mutex> w(writtenLock_);
      if (auto it = written_.find(ticket); it != written_.end()) it->second.finalId = row.id;
    }
    CarryLocks(listedGroup, ticket, row);
  }

  using ClipLockKey = std::pair<std::u16string, int64_t>;  // group folder, clip id
  static ClipLockKey ClipKey(const clip_t& c) {
    return {std::u16string(c.strSubFolder, text::U16Length(c.strSubFolder, 20)), c.nId};
  }
  // A clip locked while it was being written is listed under its ticket (a negative id);
  // once indexed, the sweep looks for its row's id. Its locks are held under that id too
  // until the unlock of what was listed, so a clip someone plays is never swept.
  void CarryLocks(int64_t listedGroup, uint64_t ticket, const Row& row) {
    const ClipLockKey listed{text::Utf8ToUtf16(Num(listedGroup)), -static_cast<int64_t>(ticket)};
    const size_t held = locked_.count(listed);
    if (!held) return;
    const ClipLockKey to{text::Utf8ToUtf16(Num(row.group)), row.id};
    for (size_t i = 0; i < held; ++i) locked_.insert(to);
    carried_[listed] = to;
  }
  void ReleaseLock(const ClipLockKey& key) {
    auto it = locked_.find(key);
    if (it == locked_.end()) return;
    locked_.erase(it);
    auto carried = carried_.find(key);
    if (carried == carried_.end()) return;
    if (auto row = locked_.find(carried->second); row != locked_.end()) locked_.erase(row);
    if (!locked_.count(key)) carried_.erase(carried);
  }
  bool GroupLocked(int64_t group) {
    const std::u16string G = text::Utf8ToUtf16(Num(group));
    for (auto& k : locked_)
      if (k.first == G) return true;
    for (auto& [t, p] : pending_)
      if (p.group == group) return true;
    for (const Orphan& o : orphans_)
      if (o.clip.group == group) return true;
    return false;
  }

  // Drops a group from the index, then removes the files its rows named and, when nothing
  // else is left in it, its folder.
  uint64_t DeleteGroup(int64_t group) {
    const std::string G = Num(group);
    uint64_t bytes = 0;
    std::vector<int64_t> ids;
    Each(u"SELECT id, length FROM " + Tb(Table::Clips, group) + u";", {}, [&](CppSQLite3Query& q) {
      ids.push_back(q.getInt64Field(0));
      bytes += static_cast<uint64_t>(q.getInt64Field(1));
    });
    if (!Exec(u"BEGIN IMMEDIATE;")) return 0;
    for (Table kind : {Table::Clips, Table::Bins, Table::ClipsExtraInfo, Table::ClipsDropped})
      Exec(u"DROP TABLE IF EXISTS " + Tb(kind, group) + u";");
    Exec(u"DROP VIEW IF EXISTS [" + recindex::ViewName(group) + u"];");
    if (!Exec(u"DELETE FROM binsgroupinfo WHERE start_time = ?1;", {group}) || !Exec(u"COMMIT;")) {
      Exec(u"ROLLBACK;");
      return 0;
    }
    std::error_code ec;
    const fs::path dir = fs::path(storage_) / G;
    for (int64_t id : ids) fs::remove(dir / ClipFileName(id), ec);
    if (!fs::remove(dir, ec) && fs::exists(dir))
      TRELO_TRACE(trace::kWarn, "%s is kept: it holds files that are not the archive's", dir.c_str());
    total_ -= std::min(total_, bytes);
    return bytes;
  }

  // The tables beside a group's clips that hold rows by clip id.
  struct SideTables {
    bool extra, dropped;
  };
  SideTables SideTablesOf(int64_t group) {
    return {HasTable(Table::ClipsExtraInfo, group), HasTable(Table::ClipsDropped, group)};
  }
  void DeleteSideRows(const SideTables& side, int64_t group, int64_t id) {
    if (side.extra) Exec(u"DELETE FROM " + Tb(Table::ClipsExtraInfo, group) + u" WHERE cid = ?1;", {id});
    if (side.dropped) Exec(u"DELETE FROM " + Tb(Table::ClipsDropped, group) + u" WHERE cid = ?1;", {id});
  }

  // Deletes the oldest clips of a group not locked by playback; the bytes freed.
  uint64_t DeleteOldestClips(int64_t group, uint64_t need) {
    const std::string G = Num(group);
    const std::u16string GW = text::Utf8ToUtf16(G);
    std::vector<std::pair<int64_t, int64_t>> victims;  // id, length
    uint64_t sum = 0;
    Each(u"SELECT id, length FROM " + Tb(Table::Clips, group) + u" ORDER BY creation_time, id;", {},
         [&](CppSQLite3Query& q) {
           if (sum >= need) return false;
           const int64_t id = q.getInt64Field(0), length = q.getInt64Field(1);
           if (locked_.count({GW, id})) return true;
           victims.push_back({id, length});
           sum += static_cast<uint64_t>(length);
           return true;
         });
    const SideTables side = SideTablesOf(group);
    uint64_t freed = 0;
    for (auto [id, len] : victims) {
      if (!Exec(u"DELETE FROM " + Tb(Table::Clips, group) + u" WHERE id = ?1;", {id})) continue;
      DeleteSideRows(side, group, id);
      std::error_code ec;
      fs::remove(fs::path(storage_) / G / ClipFileName(id), ec);
      freed += static_cast<uint64_t>(len);
    }
    total_ -= std::min(total_, freed);
    return freed;
  }

  // With overwriting on, removes the oldest recordings until the archive fits; bytes swept.
  uint64_t Sweep() {
    if (!db_.isOpen() || sweeping_ == 0 || maxDB_ == 0) return 0;
    uint64_t swept = 0;
    while (total_ > maxDB_) {
      std::vector<Group> groups = Groups();
      uint64_t freed = 0;
      if (groups.size() > 1) {
        for (size_t i = 0; i + 1 < groups.size() && !freed; ++i)
          if (!GroupLocked(groups[i].start)) freed = DeleteGroup(groups[i].start);
      }
      if (!freed && !groups.empty()) freed = DeleteOldestClips(groups.front().start, total_ - maxDB_);
      if (!freed) break;
      swept += freed;
    }
    return swept;
  }

  void Notify(uint64_t swept) {
    if (!swept) return;
    std::function<void(uint64_t)> obs;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      obs = observer_;
    }
    poster_.PostSweep(swept);
    if (obs) obs(swept);
  }

  // Start-up: the index keeps only clips whose files exist; an unfinished clip (the
  // program ended while it was written) is indexed with what of it can be read, and so is
  // a finished clip file whose row was never written (its tags say whose it is). Nothing
  // the recorder did not write is touched, wherever it lies. While an old index is being
  // converted, the clip files of the week folders this index does not know yet are the
  // converter's: none is taken in then.
  void Recover() {
    std::error_code ec;
    const bool converting = helpers::ConversionPending(storage_);
    total_ = 0;
    std::vector<std::string> unfinished;
    for (const Group& gr : Groups()) {
      const std::string G = Num(gr.start);
      const fs::path dir = fs::path(storage_) / G;
      std::set<std::string> indexed;
      std::vector<int64_t> missing;
      Each(u"SELECT id, length FROM " + Tb(Table::Clips, gr.start) + u";", {}, [&](CppSQLite3Query& q) {
        const std::string name = ClipFileName(q.getInt64Field(0));
        if (fs::is_regular_file(dir / name, ec)) {
          indexed.insert(name);
          total_ += static_cast<uint64_t>(q.getInt64Field(1));
        } else {
          missing.push_back(q.getInt64Field(0));
        }
      });
      const SideTables side = SideTablesOf(gr.start);
      for (int64_t id : missing) {
        Exec(u"DELETE FROM " + Tb(Table::Clips, gr.start) + u" WHERE id = ?1;", {id});
        DeleteSideRows(side, gr.start, id);
      }
      for (auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string(), ext = e.path().extension().string();
        const fs::path source = e.path().parent_path() / e.path().stem();
        if (ext == ".tmp" && source.extension() == ".part" && fs::exists(source, ec)) {
          fs::remove(e.path(), ec);  // a copy cut short; its source is still here
        } else if (ext == ".part") {
          unfinished.push_back(e.path().string());
        } else if (ext == ".clp" && !converting && !indexed.count(name) && IsRecorderClip(e.path().string())) {
          // A clip file whose row was never committed bears the number the next row
          // gets: it leaves that name before anything is indexed under it.
          const std::string aside = e.path().string() + ".part";
          if (::rename(e.path().c_str(), aside.c_str()) == 0) unfinished.push_back(aside);
        }
      }
    }
    for (const std::string& file : unfinished) {
      // rec-<channel>-<ticket>-<start µs>.part names its clip; a clip file's tags name it too.
      int channel = -1;
      long long ticket = 0, start = 0;
      std::sscanf(fs::path(file).filename().c_str(), "rec-%d-%lld-%lld.part", &channel, &ticket, &start);
      if (!Salvage(file, channel, start, rsScheduled))
        TRELO_TRACE(trace::kError, "%s could not be indexed now; it is kept for the next opening", file.c_str());
    }
  }

  std::recursive_mutex lock_;
  CppSQLite3DB db_;  // the index; its statements run under lock_
  bool lastFailureFull_ = false;  // the last statement failed for want of room on the disk
  std::string storage_, dbPath_;
  bool storageIsMount_ = false;  // the storage folder was a mount point when opened
  FileId indexId_;               // the file the index connection has open
  uint64_t maxDB_ = 0;
  int64_t maxDuration_ = 60000000;
  int32_t sweeping_ = 0;
  uint64_t total_ = 0;
  std::map<uint64_t, Pending> pending_;
  std::mutex writtenLock_;  // taken after lock_ where both are
  std::map<uint64_t, Written> written_;
  // Clips whose writing or indexing failed, kept until the disk takes them.
  struct Orphan {
    Pending clip;
    uint32_t info;
    uint64_t ticket = 0;  // what it was listed under while written
  };
  std::vector<Orphan> orphans_;
  uint64_t nextTicket_ = 1;
  std::multiset<ClipLockKey> locked_;
  // Locks taken on a clip being written: its listed key to the row it became.
  std::map<ClipLockKey, ClipLockKey> carried_;
  std::function<void(uint64_t)> observer_;
  ArchiveEventPoster poster_;
};

}  // namespace

void FreeBins(bin_t* bins, uint32_t count) {
  if (!bins) return;
  for (uint32_t i = 0; i < count; ++i) CoTaskMemFree(bins[i].pClips);
  CoTaskMemFree(bins);
}

HRESULT CreateStreamToolkit(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateMediaObject<CStreamToolkit>(outer, riid, ppv);
}

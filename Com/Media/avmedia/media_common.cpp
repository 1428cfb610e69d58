/*
 * Keeps the list of elements a source feeds, holds frame memory by reference count, fills media
 * records, and builds or trims the byte layouts codecs need. ForwardEvent works on a referenced
 * snapshot of the table, so elements get their events without the table's lock held. The record
 * builders store pointers as given, so the memory behind a payload or configuration must outlive
 * the record's use. DecodeTimes keeps a sorted window of times between calls.
 */
#include "Com/Media/avmedia/media_common.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include "platform/gui/text.h"

// ---------------------------------------------------------------- DownstreamTable
DownstreamTable::~DownstreamTable() { RemoveAll(); }

// The lock is held from the slot search to the store, so two callers cannot pick the same slot.
// SetSource runs inside it and std::mutex is not recursive: an element must not call back into
// this table from there.
HRESULT DownstreamTable::Add(IMediaFilter* self, uint16_t channel, stream_type_t type, IMediaFilter* dest,
                             uint32_t* cookie) {
  if (!dest || !cookie) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  uint32_t slot = 0;
  while (slot < entries_.size() && entries_[slot].filter) ++slot;
  HRESULT hr = dest->SetSource(channel, type, slot, self);
  if (FAILED(hr)) return hr;
  if (slot == entries_.size()) entries_.emplace_back();
  dest->AddRef();
  entries_[slot] = Entry{dest, type, channel};
  *cookie = slot;
  return S_OK;
}

HRESULT DownstreamTable::Remove(uint32_t cookie) {
  IMediaFilter* f = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (cookie >= entries_.size()) return E_MEDIA_BAD_COOKIE;
    f = entries_[cookie].filter;
    if (!f) return S_FALSE;
    // Clearing the pointer under the lock lets only one of two racing removals take the reference;
    // the other gets S_FALSE. The slot stays, so other cookies keep their index.
    entries_[cookie].filter = nullptr;
  }
  f->UnsetSource();
  f->Release();
  return S_OK;
}

// The table's references move to the local list without AddRef, so each gets one Release below.
// Earlier cookies are void afterwards, and the next Add starts at slot 0.
void DownstreamTable::RemoveAll() {
  std::vector<Entry> gone;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& e : entries_)
      if (e.filter) gone.push_back(e);
    entries_.clear();
  }
  for (auto& e : gone) {
    e.filter->UnsetSource();
    e.filter->Release();
  }
}

std::vector<DownstreamTable::Entry> DownstreamTable::Snapshot(int type) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Entry> out;
  for (auto& e : entries_)
    if (e.filter && (e.type & type)) {
      e.filter->AddRef();
      out.push_back(e);
    }
  return out;
}

bool DownstreamTable::Empty() {
  std::lock_guard<std::mutex> g(lock_);
  return std::none_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.filter != nullptr; });
}

// The snapshot's references keep an element alive if another thread removes it during the call.
// One failure does not stop the rest.
HRESULT ForwardEvent(DownstreamTable& table, stream_type_t stype, media_data_type_t kind, const media_data_t& rec) {
  HRESULT result = S_OK;
  for (auto& e : table.Snapshot(stype)) {
    HRESULT hr = e.filter->OnMediaEvent(stype, kind, rec);
    if (hr != S_OK) result = hr;
    e.filter->Release();
  }
  return result;
}

void SwapMirel(IMirel*& slot, IMirel* next) {
  // The new reference is taken first, so passing the manager already held cannot destroy it in
  // between.
  if (next) next->AddRef();
  if (slot) slot->Release();
  slot = next;
}

// ---------------------------------------------------------------- MirelBlock
MirelBlock::MirelBlock(IMirel* mirel, uint32_t length) {
  if (!mirel) return;
  BYTE* p = nullptr;
  // A length of 0 still asks for one byte, so an empty block tests true while size() is 0.
  if (FAILED(mirel->Alloc(&p, length ? length : 1, 0)) || !p) return;
  mirel_ = mirel;
  mirel_->AddRef();
  data_ = p;
  size_ = length;
}

MirelBlock::MirelBlock(IMirel* mirel, const void* bytes, uint32_t length) : MirelBlock(mirel, length) {
  if (data_ && length) std::memcpy(data_, bytes, length);
}

MirelBlock::MirelBlock(IMirel* mirel, const void* bytes, uint32_t length, void (*release)(void*), void* context) {
  BYTE* p = nullptr;
  if (!mirel || FAILED(mirel->AllocHolding(&p, length ? length : 1, release, context)) || !p) {
    release(context);
    return;
  }
  mirel_ = mirel;
  mirel_->AddRef();
  data_ = p;
  size_ = length;
  if (length && bytes) std::memcpy(data_, bytes, length);
}

MirelBlock::~MirelBlock() {
  if (data_) mirel_->Free(data_);
  if (mirel_) mirel_->Release();
}

MirelBlock& MirelBlock::operator=(MirelBlock&& o) noexcept {
  if (this != &o) {
    // Gives up the block held now; all three fields are overwritten next, and the source is
    // emptied so its destructor frees nothing.
    this->~MirelBlock();
    mirel_ = o.mirel_;
    data_ = o.data_;
    size_ = o.size_;
    o.mirel_ = nullptr;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

// ---------------------------------------------------------------- records
media_data_t MakeStart(RenderPlayMode mode) {
  media_data_t d{};
  d.start.pUserData = PlayModeUserData(mode);
  return d;
}

media_data_t MakeStop(int32_t shutdown) {
  media_data_t d{};
  d.stop.nShutdown = shutdown;
  return d;
}

media_data_t MakePayload(frame_type_t type, uint64_t pts, void* data, uint32_t length, void* userData) {
  media_data_t d{};
  d.write_payload.type = type;
  d.write_payload.nPTS = pts;
  d.write_payload.pData = data;
  d.write_payload.nDataLength = length;
  d.write_payload.pUserData = userData;
  return d;
}

media_data_t MakeRenderSetup(int32_t noAudio, int64_t initTimeUs, void* block, uint32_t length) {
  render_setup s{};
  s.action = 1;
  s.nNoAudioStream = noAudio;
  s.nInitStreamTime = initTimeUs;
  s.pData = block;
  s.nDataLength = length;
  return MakeMediaData(s);
}

media_data_t MakeSession(int32_t noAudio, uint8_t sessionNo, uint64_t initStreamTime) {
  media_data_t d{};
  d.setup.action = sa_init_session;
  d.setup._u.session.nNoAudioStream = noAudio;
  d.setup._u.session.nSyncSessionNo = sessionNo;
  d.setup._u.session.nInitStreamTime = initStreamTime;
  return d;
}

media_data_t MakeEncoding(uint32_t encoding) {
  media_data_t d{};
  d.setup.action = sa_set_encoding;
  d.setup._u.encoding.nEncoding = encoding;
  return d;
}

media_data_t MakeConfig(void* data, uint32_t length) {
  media_data_t d{};
  d.setup.action = sa_set_config;
  d.setup._u.config.pData = data;
  d.setup._u.config.nDataLength = length;
  return d;
}

// ---------------------------------------------------------------- helpers
void PacketBytes::Assign(const void* data, size_t size) {
  // Filling with zeros first leaves the padding zero behind the copy. `data` must not point into
  // this object's own bytes, since assign may move them.
  bytes_.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (size) std::memcpy(bytes_.data(), data, size);
  size_ = size;
}

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

std::string PathFromWide(const char16_t* text) { return text ? text::Utf16ToUtf8(text) : std::string(); }

int AacSamplingIndex(int sampleRate) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  int best = 11;
  int bestDiff = 1 << 30;
  // A tie keeps the earlier, higher rate. 40000 is 4100 from 44100 and 8000 from 32000, so it
  // gives index 4.
  for (int i = 0; i < 13; ++i) {
    int d = std::abs(rates[i] - sampleRate);
    if (d < bestDiff) {
      bestDiff = d;
      best = i;
    }
  }
  return best;
}

std::vector<uint8_t> AddAdtsHeader(const uint8_t* frame, size_t length, int sampleRate, int channels) {
  const size_t total = length + 7;
  const int sf = AacSamplingIndex(sampleRate);
  const int ch = std::clamp(channels, 1, 7);
  std::vector<uint8_t> out(total);
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = static_cast<uint8_t>((1 << 6) | (sf << 2) | ((ch >> 2) & 1));  // profile LC (1)
  // The length counts the header and spreads 13 bits over three bytes: 200 bytes of AAC make a
  // total of 207, which puts 0 here, 0x19 in the next byte and 7 in the top bits of the one after.
  // A frame can thus have at most 8184 bytes.
  out[3] = static_cast<uint8_t>(((ch & 3) << 6) | ((total >> 11) & 3));
  out[4] = static_cast<uint8_t>((total >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((total & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  if (length) std::memcpy(out.data() + 7, frame, length);
  return out;
}

std::vector<uint8_t> AacAudioSpecificConfig(int sampleRate, int channels) {
  const int sf = AacSamplingIndex(sampleRate);
  const int ch = std::clamp(channels, 1, 7);
  // Object type 2 (AAC-LC) in five bits, then four bits each of rate index and channels: 48000 Hz
  // stereo has index 3 and gives 0x11 0x90.
  return {static_cast<uint8_t>((2 << 3) | (sf >> 1)), static_cast<uint8_t>(((sf & 1) << 7) | (ch << 3))};
}

uint32_t MediaLength(const void* data, uint32_t length) {
  if (!data || length <= kSourcePadding) return length;
  const auto* tail = static_cast<const uint8_t*>(data) + length - kSourcePadding;
  for (uint32_t i = 0; i < kSourcePadding; ++i)
    if (tail[i]) return length;
  return length - kSourcePadding;
}

bool DecodeTimes::Next(int64_t pts, int64_t* dts) {
  if (count_ == 0) {
    const size_t depth = times_.size() - 1;
    // Strict times with depth 2 and step 40 start at -120, -80, -40 for a first picture at 0.
    // Pictures sent as 0, 120, 40, 80 then get decode times -80, -40, 0, 40.
    for (size_t i = 0; i < times_.size(); ++i) times_[i] = strict_ ? pts - int64_t(depth + 1 - i) * step_ : pts;
    last_ = times_[0] - 1;
  } else {
    for (int64_t t : times_)
      if (t == pts) return false;
    if (pts < last_ || (strict_ && pts == last_)) return false;
  }
  ++count_;
  // The smallest time leaves the window, this one joins it in order.
  times_[0] = pts;
  // Only the first entry is new, so one pass of swaps puts the window back in order.
  for (size_t i = 0; i + 1 < times_.size() && times_[i] > times_[i + 1]; ++i) std::swap(times_[i], times_[i + 1]);
  last_ = times_[0];
  *dts = last_;
  return true;
}

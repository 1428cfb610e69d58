/*
 * Plays the recordings of several channels in step against one clock. LockArchive fixes a time
 * range; BuildRanges asks the entries' controls for their clips in it and merges these into one
 * shared list; Play chooses a master if there is none, sets the clock and starts the entries. The
 * renderers then read the time through a link object, and GetTimestamp moves the clock over gaps
 * in the shared list. Entries, master and rate change under managerLock_; the list, bounds and
 * clock are replaced under managerLock_ and clockLock_, taken in that order. Without a locked
 * range Play starts nothing.
 */
#include "Com/Layout/media/Flowgate/CrossChannelManager.h"

#include <algorithm>

#include "Com/Layout/media/Flowgate/FlowgateClasses.h"

namespace flowgate {

// The clock the controls' renderers follow: this manager's clock for as long as
// the manager lives, a failing clock afterwards. The calls name the manager's
// own functions, not its virtual slots: the readings still under way when the
// manager starts to go must not look at an object that is being destroyed.
class CSharedClockLink final : public com::Object<CSharedClockLink, IClock> {
 public:
  explicit CSharedClockLink(CCrossChannelManager* owner) : owner_(owner) {}
  // Waits for the readings under way; later ones fail.
  void Detach() {
    std::lock_guard g(lock_);
    owner_ = nullptr;
  }

  HRESULT SetInitTimestamp(int64_t t) override {
    std::lock_guard g(lock_);
    return owner_ ? owner_->CCrossChannelManager::SetInitTimestamp(t) : E_FAIL;
  }
  HRESULT SetRate(double r) override {
    std::lock_guard g(lock_);
    return owner_ ? owner_->CCrossChannelManager::SetRate(r) : E_FAIL;
  }
  HRESULT GetRate(double* r) override {
    std::lock_guard g(lock_);
    return owner_ ? owner_->CCrossChannelManager::GetRate(r) : E_FAIL;
  }
  HRESULT GetTimestamp(int64_t* t) override {
    std::lock_guard g(lock_);
    return owner_ ? owner_->CCrossChannelManager::GetTimestamp(t) : E_FAIL;
  }
  // Answered without owner_, so the result is the same before and after Detach.
  HRESULT put_DisplayLatency(int64_t) override { return E_NOTIMPL; }
  HRESULT get_DisplayLatency(int64_t*) override { return E_NOTIMPL; }

 private:
  // Held for the whole of a forwarded call, which is what makes Detach wait. Being recursive, it
  // lets a forwarded call come back into the link on the same thread.
  std::recursive_mutex lock_;
  CCrossChannelManager* owner_;
};

namespace {

// Each bin owns its clip array, so the inner arrays go first: once bins is freed, the pClips
// pointers are lost. Null is accepted because BuildRanges calls this after a failed query too.
void FreeBinArray(bin_t* bins, uint32_t count) {
  if (!bins) return;
  for (uint32_t i = 0; i < count; ++i) CoTaskMemFree(bins[i].pClips);
  CoTaskMemFree(bins);
}

}  // namespace

// The count is tested before the pointer: null with count 0 passes every channel, null with count
// 3 passes none. With ids {4, 7} and count 2, channel 7 passes and channel 5 does not.
bool CCrossChannelManager::Filter::Passes(uint16_t channel) const {
  if (count == 0) return true;
  if (!ids) return false;
  return std::find(ids, ids + count, channel) != ids + count;
}

CCrossChannelManager::CCrossChannelManager() : link_(com::MakeObject<CSharedClockLink>(this)) {}

// May run twice, from the creatable class's destructor and again from the base destructor; the
// second call only stores null again.
void CCrossChannelManager::DetachSharedClock() {
  if (link_) link_->Detach();
}

CCrossChannelManager::~CCrossChannelManager() {
  // Must run without managerLock_: a forwarded SetRate holds the link's lock while it waits for
  // managerLock_, so waiting for the link with managerLock_ held would deadlock.
  DetachSharedClock();
  RemoveAllChannels();
  std::lock_guard g(managerLock_);
  if (master_) master_->UnregisterAllProgressReceivers();
  master_.reset();
  std::lock_guard c(clockLock_);
  clock_.reset();
}

// SetInitTimestamp calls this with both locks held, so an override must not wait for a thread that
// needs either of them.
HRESULT CCrossChannelManager::CreateSharedClock(IClock** clock) {
  return CoCreateInstance(CLSID_Tickwell, nullptr, CLSCTX_ALL, IID_IClock, reinterpret_cast<void**>(clock));
}

// ---------------------------------------------------------------- IChannelManager
HRESULT CCrossChannelManager::AddPlaybackStream(uint16_t channel, int32_t mute) {
  // The control is built without the table's lock (the other channels play on meanwhile);
  // it joins the entries under it. Removed again before that, it joins nothing.
  HRESULT hr = CChannelScheduler::AddPlaybackStream(channel, mute);
  if (FAILED(hr)) return hr;
  std::lock_guard g(managerLock_);
  ComPtr<IPlaybackControl> control;
  hr = GetPlaybackControl(channel, control.put(), nullptr);
  if (FAILED(hr)) return hr;
  entries_.push_back(ChannelEntry{channel, nullptr, control, {}});
  // Joining while a master exists: this channel follows the shared clock at once,
  // like the ones that were there when the master was chosen.
  if (master_) control->SetReferenceClock(link_.get());
  const playback_state_t state = state_;
  if (state != ps_running && state != ps_pause) return S_OK;
  ComPtr<IClock> clock;
  {
    // Only the pointer is fetched under clockLock_. The control calls further down must run
    // without it, since a renderer they wait for may itself be reading the clock.
    std::lock_guard c(clockLock_);
    clock = clock_;
  }
  if (!clock) return E_FAIL;
  // Pause sets the clock's rate to 0, so a paused clock cannot tell at what speed to resume. The
  // saved rate is used then; a running clock is asked, and its answer becomes the saved rate.
  double rate = savedRate_;
  if (state == ps_running) {
    clock->GetRate(&rate);
    savedRate_ = rate;
  }
  int64_t now = 0;
  hr = clock->GetTimestamp(&now);
  if (FAILED(hr)) return hr;
  // Asks just the new control for its clips and locks the range on it before it is told to play;
  // the other entries keep their ranges and are merged in again.
  const uint16_t only[] = {channel};
  BuildRanges(Filter{only, 1});
  control->SetRate(rate, now);
  hr = control->Play(now);
  if (FAILED(hr)) return hr;
  // A channel that joins a paused playback waits with the others and resumes with them.
  if (state == ps_pause) control->Pause(1);
  return S_OK;
}

// The entries change under the table's lock; the stream itself is ended by the channel table
// after letting the lock go (the other channels' calls go on meanwhile).
HRESULT CCrossChannelManager::RemoveStream(uint16_t channel, EStreamID stream) {
  // The entry must go first: RemoveEntry finds the control by channel number, so the channel table
  // must still hold it.
  if (stream == ePlaybackStream) {
    std::lock_guard g(managerLock_);
    RemoveEntry(channel);
  }
  CChannelScheduler::RemoveStream(channel, stream);
  if (stream == ePlaybackStream) {
    std::lock_guard g(managerLock_);
    // With the entry gone the filter matches nothing, so no control is queried; the call is made
    // for the merge, which leaves the removed channel's ranges out of the shared list.
    const uint16_t only[] = {channel};
    BuildRanges(Filter{only, 1});
  }
  return S_OK;
}

HRESULT CCrossChannelManager::RemoveChannel(uint16_t channel) {
  {
    std::lock_guard g(managerLock_);
    RemoveEntry(channel);
  }
  CChannelScheduler::RemoveChannel(channel);
  std::lock_guard g(managerLock_);
  const uint16_t only[] = {channel};
  BuildRanges(Filter{only, 1});
  return S_OK;
}

HRESULT CCrossChannelManager::RemoveAllChannels() {
  {
    // Entries and master go before the streams end, so that a Play, Pause or SetRate coming in
    // between finds no control to call.
    std::lock_guard g(managerLock_);
    entries_.clear();
    // The master's channel goes with the others: keeping it would keep its graph.
    if (master_) master_->UnregisterAllProgressReceivers();
    master_.reset();
  }
  CChannelScheduler::RemoveAllChannels();
  std::lock_guard g(managerLock_);
  std::lock_guard c(clockLock_);
  // With the bounds at 0, Play answers S_FALSE until the next LockArchive. The clock object itself
  // is kept for the next playback.
  shared_.reset();
  growing_.clear();
  store_.reset();
  lockStart_ = lockEnd_ = 0;
  return S_OK;
}

// ---------------------------------------------------------------- ranges and master
void CCrossChannelManager::BuildRanges(const Filter& filter) {
  // The bounds are copied so that clockLock_ is free while the controls are queried.
  int64_t start, end;
  {
    std::lock_guard c(clockLock_);
    if (!RangeLocked()) return;
    start = lockStart_;
    end = lockEnd_;
  }
  // The new list is built aside and put in place at the end, so a clock reading meanwhile still
  // sees the old list whole.
  auto merged = std::make_unique<TimeRangeList>();
  for (ChannelEntry& e : entries_) {
    // The filter limits which controls are asked, not what is merged. With entries 1, 2 and 3 and
    // a filter of {2}, only channel 2 is queried again, but the ranges of all three make up the
    // new list.
    const bool filtered = filter.Passes(e.channel);
    if (filtered) {
      e.ranges.reset();
      bin_t* bins = nullptr;
      uint32_t count = 0;
      e.growing.clear();
      // A failed or empty query leaves ranges null: the entry adds nothing to the union and
      // ChooseMaster passes it over.
      if (SUCCEEDED(e.control->QueryClipsInfo(start, end, &bins, &count)) && bins && count) {
        e.ranges = std::make_unique<TimeRangeList>();
        e.ranges->Build(bins, count);
        // A negative id marks a clip still being written; such clips are kept apart because their
        // end can move.
        for (const clip_t& c : e.ranges->Entries())
          if (c.nId < 0) e.growing.push_back(c);
      }
      FreeBinArray(bins, count);
    }
    if (e.ranges) merged->Merge(*e.ranges);
    if (filtered) e.control->LockArchive(start, end);
  }
  // A clip being written that reaches into the last recorded range makes that range grow
  // while it plays.
  std::vector<FollowedClip> growing;
  // A clip that ends before the last merged range starts cannot lengthen it. If that range is 500
  // to 900, a growing clip ending at 880 is followed and one ending at 450 is not.
  if (!merged->Empty())
    for (const ChannelEntry& e : entries_)
      for (const clip_t& c : e.growing)
        if (e.ranges && c.nEndTime >= merged->Entries().back().nCreationTime) growing.push_back({e.channel, c});
  ComPtr<IArchiveStore> store;
  if (!growing.empty() && archive_) archive_->QueryInterface(IID_IArchiveStore, store.put_void());
  std::lock_guard c(clockLock_);
  // Without a store nobody can tell how far a clip is written, so the list of followed clips is
  // dropped.
  growing_ = store ? std::move(growing) : std::vector<FollowedClip>{};
  store_ = std::move(store);
  if (!merged->Empty()) {
    shared_ = std::move(merged);
  } else {
    shared_.reset();
    // A stopped manager forgets a range without recordings, and a later Play answers S_FALSE.
    // During playback or pause the bounds stay, so a channel that joins later can still be looked
    // up in them.
    if (state_ == ps_stop) lockStart_ = lockEnd_ = 0;
  }
}

void CCrossChannelManager::SetMaster(IPlaybackControl* control) {
  if (master_) master_->UnregisterAllProgressReceivers();
  master_.reset();
  if (!control) return;
  // The link goes to every entry, not just the new master, so that all renderers follow one time.
  // A null control returns before this and leaves their clocks as they are.
  for (ChannelEntry& e : entries_) e.control->SetReferenceClock(link_.get());
  master_ = ComPtr<IPlaybackControl>(control);
}

void CCrossChannelManager::RemoveEntry(uint16_t channel) {
  ComPtr<IPlaybackControl> control;
  // The local reference keeps the control alive while the entry and the master let go of theirs.
  // If the channel has no playback control, nothing changes.
  if (FAILED(GetPlaybackControl(channel, control.put(), nullptr))) return;
  std::erase_if(entries_, [&](const ChannelEntry& e) { return e.control.get() == control.get(); });
  if (master_.get() == control.get()) {
    master_->UnregisterAllProgressReceivers();
    master_.reset();
  }
}

// For t = 100, a channel recording from 50 to 300 scores 200 and one from 80 to 500 scores 400, so
// the second wins. A channel that starts at 120 counts only if none records at 100. On a tie the
// earlier entry stays.
bool CCrossChannelManager::ChooseMaster(int64_t t) {
  IPlaybackControl* recording = nullptr;  // records at t, longest after t
  // Starting at -1 lets a range that ends exactly at t, with a score of 0, still qualify.
  int64_t longest = -1;
  IPlaybackControl* next = nullptr;  // records soonest after t
  int64_t soonest = TimeRangeList::kNoStart;
  for (ChannelEntry& e : entries_) {
    if (!e.ranges) continue;
    int64_t s = 0, en = 0;
    if (e.ranges->FindRange(t, &s, &en)) {
      if (en - t > longest) {
        longest = en - t;
        recording = e.control.get();
      }
    } else if (s != TimeRangeList::kNoStart && s < soonest) {
      soonest = s;
      next = e.control.get();
    }
  }
  IPlaybackControl* winner = recording ? recording : next;
  if (!winner) return false;
  SetMaster(winner);
  return true;
}

// ---------------------------------------------------------------- ICrossChannelControl
HRESULT CCrossChannelManager::SetMasterChannel(uint16_t channel) {
  std::lock_guard g(managerLock_);
  if (channel >= channels_.size() || !channels_[channel].playback) return E_INVALIDARG;
  // The choice lasts: Play picks a master itself only when there is none.
  SetMaster(channels_[channel].playback.get());
  return S_OK;
}

HRESULT CCrossChannelManager::LockArchive(int64_t start, int64_t end, uint16_t* ids, uint32_t count) {
  if (end < start) return E_INVALIDARG;
  std::lock_guard g(managerLock_);
  // Must come before the new bounds are stored, because unlocking sets both to 0. It takes
  // managerLock_ again, so that lock has to be recursive.
  UnlockArchive(ids, count);
  {
    std::lock_guard c(clockLock_);
    lockStart_ = start;
    lockEnd_ = end;
  }
  BuildRanges(Filter{ids, count});
  std::lock_guard c(clockLock_);
  // S_FALSE means that there is no shared list, that is, no recordings to play; the bounds
  // themselves were acceptable.
  return shared_ ? S_OK : S_FALSE;
}

HRESULT CCrossChannelManager::UnlockArchive(uint16_t* ids, uint32_t count) {
  std::lock_guard g(managerLock_);
  const Filter filter{ids, count};
  for (ChannelEntry& e : entries_)
    if (filter.Passes(e.channel)) e.control->UnlockArchive();
  // The bounds are cleared whatever the filter says, while shared_ stays, so the clock can still
  // be read.
  std::lock_guard c(clockLock_);
  lockStart_ = lockEnd_ = 0;
  return S_OK;
}

HRESULT CCrossChannelManager::Play(int64_t t, uint16_t* ids, uint32_t count) {
  std::lock_guard g(managerLock_);
  {
    // With 100 to 1000 locked and recordings from 300 to 800, a start at 1200 gives E_INVALIDARG,
    // one at 200 gives S_FALSE and one at 500 goes on.
    std::lock_guard c(clockLock_);
    if (!RangeLocked()) return S_FALSE;
    if (t < lockStart_ || t > lockEnd_) return E_INVALIDARG;
    if (!shared_) return E_MEDIA_NOT_INITIALIZED;
    if (t < shared_->Start() || t > shared_->End()) return S_FALSE;
  }
  if (!master_ && !ChooseMaster(t)) {
    state_ = ps_stop;
    return S_FALSE;
  }
  {
    std::lock_guard c(clockLock_);
    // The new start may lie before the last clock reading, so the list's search position has to go
    // back as well.
    shared_->ResetCursor();
  }
  // The clock is set before any control starts, so that the renderers' first readings already
  // belong to the new position.
  HRESULT hr = SetInitTimestamp(t);
  if (FAILED(hr)) return hr;
  const Filter filter{ids, count};
  for (ChannelEntry& e : entries_) {
    if (!filter.Passes(e.channel)) continue;
    // Stopping first makes a control that is already playing begin anew at t.
    e.control->Stop();
    if (t >= lockStart_ && t <= lockEnd_) e.control->Play(t);
  }
  // A rate of 0 comes from an earlier Pause: the controls are placed at t, but playback counts as
  // paused until it is resumed.
  state_ = rate_ == 0 ? ps_pause : ps_running;
  return S_OK;
}

HRESULT CCrossChannelManager::Pause(int32_t paused) {
  std::lock_guard g(managerLock_);
  // The clock is created on the first successful way through SetInitTimestamp, so pausing before
  // any Play fails.
  if (!clock_) return E_FAIL;
  if (paused) {
    // A second pause keeps the rate saved by the first: resuming never restores 0.
    if (rate_ != 0) savedRate_ = rate_;
    state_ = ps_pause;
    rate_ = 0;
  } else {
    // Resuming changes only a paused state; a stopped manager stays stopped. At rate 2.0, a pause
    // saves 2.0 and sets 0, and the resume puts 2.0 back.
    if (state_ == ps_pause) state_ = ps_running;
    if (rate_ == 0) rate_ = savedRate_ > 0 ? savedRate_ : 1.0;
  }
  HRESULT hr = clock_->SetRate(rate_);
  if (FAILED(hr)) return hr;
  for (ChannelEntry& e : entries_) e.control->Pause(paused);
  return S_OK;
}

HRESULT CCrossChannelManager::Stop(uint16_t* ids, uint32_t count) {
  std::lock_guard g(managerLock_);
  const Filter filter{ids, count};
  for (ChannelEntry& e : entries_)
    if (filter.Passes(e.channel)) e.control->Stop();
  // Range, shared list, master and clock stay, so Play can follow without another LockArchive.
  state_ = ps_stop;
  return S_OK;
}

HRESULT CCrossChannelManager::Step(int32_t) { return E_NOTIMPL; }

HRESULT CCrossChannelManager::GetState(playback_state_t* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT CCrossChannelManager::RegisterProgressReportReceiver(uint32_t thread, uint32_t message) {
  std::lock_guard g(managerLock_);
  HRESULT hr = AddThreadReceiver(thread, message);
  if (FAILED(hr)) return hr;
  return master_ ? master_->RegisterProgressReportReceiver(thread, message) : hr;
}

HRESULT CCrossChannelManager::RegisterProgressReportWindow(HWND window, uint32_t message) {
  std::lock_guard g(managerLock_);
  HRESULT hr = AddWindowReceiver(window, message);
  if (FAILED(hr)) return hr;
  return master_ ? master_->RegisterProgressReportWindow(window, message) : hr;
}

HRESULT CCrossChannelManager::UnregisterProgressReportReceiver(uint32_t thread) {
  std::lock_guard g(managerLock_);
  // Both removals run before either result is looked at, so a failure in one does not leave the
  // receiver registered in the other.
  HRESULT own = RemoveThreadReceiver(thread);
  HRESULT master = master_ ? master_->UnregisterProgressReportReceiver(thread) : S_OK;
  return FAILED(own) || FAILED(master) ? E_FAIL : S_OK;
}

HRESULT CCrossChannelManager::UnregisterProgressReportWindow(HWND window) {
  std::lock_guard g(managerLock_);
  HRESULT own = RemoveWindowReceiver(window);
  HRESULT master = master_ ? master_->UnregisterProgressReportWindow(window) : S_OK;
  return FAILED(own) || FAILED(master) ? E_FAIL : S_OK;
}

HRESULT CCrossChannelManager::UnregisterAllProgressReceivers() {
  std::lock_guard g(managerLock_);
  HRESULT own = RemoveAllReceivers();
  HRESULT master = master_ ? master_->UnregisterAllProgressReceivers() : S_OK;
  return FAILED(own) || FAILED(master) ? E_FAIL : S_OK;
}

// Only the master's mute is read and set here; the other channels' controls are not asked.
HRESULT CCrossChannelManager::GetMute(int32_t* mute) {
  std::lock_guard g(managerLock_);
  if (!master_) return E_CROSS_NO_MASTER;
  ComPtr<IFlowgate> f;
  HRESULT hr = master_->QueryInterface(IID_IFlowgate, f.put_void());
  return FAILED(hr) ? hr : f->GetMute(mute);
}

HRESULT CCrossChannelManager::SetMute(int32_t mute) {
  std::lock_guard g(managerLock_);
  if (!master_) return E_FAIL;
  ComPtr<IFlowgate> f;
  HRESULT hr = master_->QueryInterface(IID_IFlowgate, f.put_void());
  return FAILED(hr) ? hr : f->SetMute(mute);
}

HRESULT CCrossChannelManager::ExportVideoClips(uint16_t channel, const char16_t* prefix, ExportType type,
                                               int64_t start, int64_t end, HWND window) {
  // An export takes long: the manager lock is not held while it runs.
  ComPtr<IPlaybackControl> control;
  // The local reference keeps the control alive through the export, even if the channel is removed
  // meanwhile.
  HRESULT hr = GetPlaybackControl(channel, control.put(), nullptr);
  if (FAILED(hr)) return hr;
  return control->ExportVideoClips(channel, prefix, type, start, end, window);
}

HRESULT CCrossChannelManager::ShowPreview(uint32_t index, clip_t* clip, int64_t time) {
  if (!clip || clip->nId == 0) return E_FAIL;
  ComPtr<IPlaybackControl> control;
  {
    std::lock_guard g(managerLock_);
    // An index out of range or an empty slot shows nothing and still gives S_OK. The preview
    // itself runs after the lock is released, on a reference of its own.
    if (index < kPreviewSlots) control = previewControls_[index];
  }
  if (control) control->ShowPreview(clip, time);
  return S_OK;
}

HRESULT CCrossChannelManager::Refresh() {
  std::lock_guard g(managerLock_);
  return S_OK;
}

HRESULT CCrossChannelManager::SetPlayStartTime(int64_t t) {
  std::lock_guard g(managerLock_);
  // Used only as the time SetRate passes to the controls; Play goes by its own argument.
  playStart_ = t;
  return S_OK;
}

// ---------------------------------------------------------------- IClock
HRESULT CCrossChannelManager::SetInitTimestamp(int64_t t) {
  std::lock_guard g(managerLock_);
  std::lock_guard c(clockLock_);
  if (!shared_) return E_FAIL;
  if (!clock_) {
    HRESULT hr = CreateSharedClock(clock_.put());
    if (FAILED(hr)) return hr;
  }
  // A time inside a gap moves to the next recording: with ranges 100 to 200 and 300 to 400, a
  // start at 250 sets the clock to 300.
  HRESULT hr = clock_->SetInitTimestamp(shared_->Snap(t));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CCrossChannelManager::SetRate(double r) {
  // Written this way round, the test refuses NaN as well as 0 and negative rates. Rate 0 is set by
  // Pause alone.
  if (!(r > 0)) return E_INVALIDARG;
  std::lock_guard g(managerLock_);
  rate_ = r;
  if (clock_) {
    HRESULT hr = clock_->SetRate(r);
    if (FAILED(hr)) return hr;
  }
  for (ChannelEntry& e : entries_) e.control->SetRate(r, playStart_);
  return clock_ ? S_OK : S_FALSE;
}

HRESULT CCrossChannelManager::GetRate(double* r) {
  if (!r) return E_POINTER;
  *r = rate_;
  return S_OK;
}

HRESULT CCrossChannelManager::GetTimestamp(int64_t* t) {
  if (!t) return E_POINTER;
  // The renderers' threads come through here, so managerLock_ is not taken: a thread holding it
  // may be waiting for a renderer.
  std::lock_guard c(clockLock_);
  if (!clock_) return E_FAIL;
  if (!shared_) {
    *t = INT64_MAX;
    return S_FALSE;
  }
  int64_t now = 0;
  HRESULT hr = clock_->GetTimestamp(&now);
  if (FAILED(hr)) return hr;
  // The archive is asked only once the time has passed the known end, not at each reading.
  if (now > shared_->End()) FollowGrowingClips();
  // Past the last recording the cursor has run off the list and Snap hands the
  // time back unchanged: the clock stays at the overall end instead.
  const int64_t snapped = std::min(shared_->Snap(now), shared_->End());
  // With ranges 100 to 200 and 300 to 400, a reading of 230 becomes 300 and one of 450 becomes
  // 400. The clock is set to match, or it would run on from the old value.
  if (snapped != now) {
    // Over a gap of every channel: the clock jumps to the next recording.
    hr = clock_->SetInitTimestamp(snapped);
    if (FAILED(hr)) return hr;
  }
  *t = snapped;
  Report(snapped, 1.0, state_);
  return S_OK;
}

void CCrossChannelManager::FollowGrowingClips() {
  if (growing_.empty() || !store_ || !shared_) return;
  // Starting from the present end means that the shared list can grow here but never shrink.
  int64_t end = shared_->End();
  for (auto it = growing_.begin(); it != growing_.end();) {
    uint64_t bytes = 0;
    int64_t writtenTo = 0;
    HRESULT hr = store_->ClipWrittenTo(&it->clip, &bytes, &writtenTo);
    clip_t next{};
    // Finished: the recording goes on in the clip its recorder began where this one ended (asked
    // again each time until it shows up: its first blocks reach the file a moment later).
    if (hr == S_FALSE && store_->ClipBegunAfter(it->channel, it->clip.nCreationTime, &next) == S_OK &&
        next.nCreationTime <= writtenTo + kClipJoinUs) {
      // Replaced in place, so the next call asks about the new clip. Until a successor shows up,
      // the finished clip stays in the list, since S_FALSE counts as success below.
      it->clip = next;
      hr = store_->ClipWrittenTo(&it->clip, &bytes, &writtenTo);
    }
    if (SUCCEEDED(hr)) end = std::max(end, writtenTo);
    // Unknown to the archive: it grows no further.
    it = SUCCEEDED(hr) ? std::next(it) : growing_.erase(it);
  }
  shared_->ExtendLast(end);
}

HRESULT CCrossChannelManager::put_DisplayLatency(int64_t) { return E_NOTIMPL; }
HRESULT CCrossChannelManager::get_DisplayLatency(int64_t*) { return E_NOTIMPL; }

HRESULT CreateCrossChannelManager(REFIID riid, void** ppv) {
  // The instance is of the creatable class, whose destructor cuts the clock link before the base
  // class starts to come apart.
  return CCOMSynchronizedPlaybackManager::CreateInstance(riid, ppv);
}

}  // namespace flowgate

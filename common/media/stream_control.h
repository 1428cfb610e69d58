// The contract of the stream-control component Flowgate: the interfaces it
// implements, the records and enumerations that cross them. The result codes are
// in media_results.h, the outside media components in media_components.h.
//
// Records keep their field order; pointers are 8 bytes, so a record holding a
// pointer grows and the offsets after it move. Code names fields, never offsets.
//
// Calling it. Every operation may be called from any thread (the layout component
// calls from its GUI thread and its workers; the channel scheduler from its own).
// Each interface says which lock its operations take; the locks are recursive and
// always taken in this order: the channel manager's lock, a stream's lock, a recorder
// control's lock, then the elements' own locks. No operation waits without a bound
// unless it says so. "Waits for the render thread" means up to 5 s
// (CPictor::commandBoundMs). Times carry their unit in the text: µs (microseconds
// since 1970 for archive times), ms, s.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/media/media_constants.h"
#include "common/media/media_results.h"
#include "platform/com/com.h"
#include "platform/com/com_object.h"

struct IClock;
struct IStreamToolkit;
struct ICamManager;
struct RECT;

// ---------------------------------------------------------------- class ids
// Type library DllFlowgateLib, version 1.0.
inline constexpr GUID LIBID_DllFlowgateLib{0xE111C52F, 0x64B5, 0x40F1, {0x8C, 0xB6, 0xF8, 0xE0, 0xBF, 0xA8, 0x28, 0xE5}};
// Declared for the registry only: no class factory serves it.
inline constexpr CLSID CLSID_Flowgate{0xA15778DC, 0x7333, 0x4DE6, {0x9A, 0x08, 0xF6, 0xBB, 0x51, 0x61, 0x8D, 0xDB}};
inline constexpr CLSID CLSID_LiveControl{0x081A449C, 0xD329, 0x41E9, {0x95, 0xFC, 0x4C, 0x2D, 0x95, 0xBD, 0x4F, 0xE7}};
inline constexpr CLSID CLSID_PlaybackControl{0xEE197BEB, 0xFE7E, 0x47C2, {0xA5, 0x0C, 0xC5, 0x2E, 0x55, 0x82, 0x38, 0x87}};
inline constexpr CLSID CLSID_ChannelManager{0x4FB94EDD, 0x4BA4, 0x48F6, {0xA5, 0x2E, 0x36, 0xB6, 0x06, 0xB4, 0x30, 0xAF}};
inline constexpr CLSID CLSID_LiveRecorderControl{0x955AC24F, 0xE0C3, 0x4F6E, {0x9D, 0x5E, 0xE5, 0xDD, 0x07, 0x9A, 0xF4, 0x44}};
inline constexpr CLSID CLSID_CrossChannelManager{0x37074E20, 0xB1B7, 0x4D4E, {0xB3, 0x1F, 0x6C, 0x4B, 0xBD, 0xAD, 0xFC, 0x17}};

// Registry descriptions, as the registration script writes them.
inline constexpr const char* kFlowgateClassName = "Flowgate Class";
inline constexpr const char* kLiveControlClassName = "LiveControl Class";
inline constexpr const char* kPlaybackControlClassName = "PlaybackControl Class";
inline constexpr const char* kChannelManagerClassName = "ChannelManager Class";
inline constexpr const char* kLiveRecorderControlClassName = "LiveRecordingControl Class";
inline constexpr const char* kCrossChannelManagerClassName = "CSyncchronizedPlaybackManager Class";

// ---------------------------------------------------------------- enumerations
enum EStreamID : int32_t {
  ePrimaryLiveStream = 0,
  eSecondaryLiveStream = 1,
  ePlaybackStream = 2,
  eNoStream = 3,
};

enum eConnectionType : int32_t {
  UsingUDP = 0,
  UsingTCP = 1,
  DecidedByIP = 2,
  UDPFirst = 3,
  TCPFirst = 4,
};

// "Specifies which channel event has occurred."
enum eChannelEventType : int32_t {
  ChannelConnected = 0,
  ChannelDisconnected = 1,
  ChannelAutoReconnecting = 2,
  ServerNotResponding = 3,
  RequestReconnectionHandling = 4,
  NeedAuthentication = 5,
  // The connection plays, but the camera describes its video (audio) with a codec the client cannot
  // decode: the picture stays black (the sound silent). Windows show "codec not supported".
  VideoCodecNotSupported = 6,
  AudioCodecNotSupported = 7,
};

// "Current playback state."
enum playback_state_t : int32_t {
  ps_stop = 0,
  ps_pause = 1,
  ps_running = 2,
};

enum EPauseType : int32_t {
  eSimpleDisconnect = 0,
  eDropVideoFrameAndMuteAudioRender = 1,
};

// Day bits, bit 0 Monday.
enum ERepeatSetting : int32_t {
  eNoRepeat = 0,
  eMon = 1,
  eTue = 2,
  eWed = 4,
  eThu = 8,
  eFri = 16,
  eSat = 32,
  eSun = 64,
  eWeekday = 31,
  eWeekend = 96,
  eDaily = 127,
};

enum ExportType : int32_t {
  eMP4 = 0,
  eAVI = 1,
};

// A bit set: the recorder's recording mode and a weekly schedule's recording state.
enum ERecordingState : uint32_t {
  rsScheduled = 0x02,  // continuous recording in a schedule window
  rsMD = 0x04,         // motion event
  rsAD = 0x08,         // audio event
  rsTD = 0x10,         // tampering event
  rsDI = 0x20,         // digital-input event
};

// Parameter ids of IVideoDecoderSettings::SetParameter.
enum EVideoDecoderParam : uint32_t {
  vpOutputSize = 0,           // value: int32 width, int32 height
  vpTargetWindow = 1,         // value: window handle
  vpPause = 2,                // value: int32 flag
  vpHardwareAccel = 3,        // value: int32 (MediaParameters::isHardwareAccel)
  vpFrameProcessingMode = 4,  // value: uint32 (MediaParameters::frameProcessingMode)
  // Ours, between stream control and our decoder: int32 flag, nonzero while something shows the
  // stream's pictures. A decoder never told decodes everything; a live stream that nothing shows
  // is not decoded at all (recording alone needs no pictures).
  vpPicturesWanted = 5,
};

// ---------------------------------------------------------------- records
// The render parameters of a window.
struct MediaParameters {
  int32_t isHardwareAccel;       // nonzero: let the video decoder use hardware acceleration
  RECT* pRect;                   // target rectangle; null means the window rectangle
  uint32_t frameProcessingMode;  // processing mode handed to the video decoder
  uint32_t mediaType;            // kind of the window's use (the preview window passes 2)
};
static_assert(sizeof(MediaParameters) == 24);
static_assert(offsetof(MediaParameters, pRect) == 8);
static_assert(offsetof(MediaParameters, frameProcessingMode) == 16);
static_assert(offsetof(MediaParameters, mediaType) == 20);

// Times are seconds of the local calendar clock (mktime of local wall time).
struct SingleSchedule {
  uint32_t Cookie;
  int64_t StartTime;
  int64_t EndTime;
};
static_assert(sizeof(SingleSchedule) == 24);
static_assert(offsetof(SingleSchedule, StartTime) == 8);
static_assert(offsetof(SingleSchedule, EndTime) == 16);

struct TimeOfDay {
  uint16_t Hours;
  uint16_t Minutes;
  uint16_t Seconds;
};
static_assert(sizeof(TimeOfDay) == 6);

struct WeeklySchedule {
  uint32_t Cookie;
  uint32_t dwRecordingState;  // ERecordingState bits
  TimeOfDay StartTime;
  TimeOfDay EndTime;
  ::ERepeatSetting ERepeatSetting;
};
static_assert(sizeof(WeeklySchedule) == 24);
static_assert(offsetof(WeeklySchedule, StartTime) == 8);
static_assert(offsetof(WeeklySchedule, EndTime) == 14);
static_assert(offsetof(WeeklySchedule, ERepeatSetting) == 20);

// One recorded clip of the archive. Times are microseconds since 1970 UTC.
struct clip_t {
  int64_t nId;
  int64_t nCreationTime;     // clip start
  int64_t nEndTime;          // clip end
  int64_t nInfo;             // recording-state bits of the clip
  char16_t strSubFolder[20]; // the clip's group folder, NUL-terminated
};
static_assert(sizeof(clip_t) == 72);
static_assert(offsetof(clip_t, nInfo) == 24);
static_assert(offsetof(clip_t, strSubFolder) == 32);

// One group of clips (a bin) of one channel.
struct bin_t {
  int64_t nId;
  uint32_t nCount;
  clip_t* pClips;
};
static_assert(sizeof(bin_t) == 24);
static_assert(offsetof(bin_t, nCount) == 8);
static_assert(offsetof(bin_t, pClips) == 16);

// ---------------------------------------------------------------- interfaces
// {96C486CE-CB8C-4B11-9357-804907AF72CC}: windows, sound and snapshots of one stream.
// Every operation takes the stream's lock (PauseVideo takes none) and answers within
// the bounds below; none waits for a camera.
inline constexpr IID IID_IFlowgate{0x96C486CE, 0xCB8C, 0x4B11, {0x93, 0x57, 0x80, 0x49, 0x07, 0xAF, 0x72, 0xCC}};
struct IFlowgate : IUnknown {
  // Waits for the render thread (attach and detach each: one command).
  virtual HRESULT AttachVideoWindow(HWND hWindow, MediaParameters* mediaParam) = 0;
  virtual HRESULT DetachVideoWindow(HWND hWindow, MediaParameters* mediaParam) = 0;
  virtual HRESULT DetachAllVideoWindows() = 0;  // one command per window
  virtual HRESULT GetMute(int32_t* pIsMute) = 0;  // no wait
  virtual HRESULT SetMute(int32_t bIsMute) = 0;   // no wait
  // Writes the picture on the render thread, which it waits for; FileType "bmp", "png" or "jpg".
  virtual HRESULT SaveSnapshot(const char16_t* FilePath, const char16_t* FileType) = 0;
  virtual HRESULT PreserveSnapshotFrame() = 0;  // waits for the render thread
  virtual HRESULT DiscardSnapshotFrame() = 0;   // waits for the render thread
  // No lock and no wait: a pause never waits behind a window operation.
  virtual HRESULT PauseVideo(int32_t bPause, EPauseType PauseType) = 0;
  // The preserved frame's own time (µs since 1970: when the camera took the picture, for a
  // recording when it was recorded); S_FALSE and -1 without one. Waits for the render thread.
  virtual HRESULT GetSnapshotTime(int64_t* pts) = 0;

 protected:
  ~IFlowgate() = default;
};

// {A65259AA-8D7D-42C8-94BC-D58F523C2286} "An interface to receive channel events."
inline constexpr IID IID_IChannelEventSink{0xA65259AA, 0x8D7D, 0x42C8, {0x94, 0xBC, 0xD5, 0x8F, 0x52, 0x3C, 0x22, 0x86}};
struct IChannelEventSink : IUnknown {
  // Called on the RTSP source's event-loop thread, with none of stream control's locks
  // held: an implementation returns at once and queues anything that touches windows.
  virtual HRESULT OnChannelEvent(uint16_t ChannelID, eChannelEventType eventType) = 0;

 protected:
  ~IChannelEventSink() = default;
};

// {48D2C80A-81A4-4777-B907-AE4D4875A26D}: the live source of one stream. Every operation
// takes the stream's lock.
inline constexpr IID IID_ILiveControl{0x48D2C80A, 0x81A4, 0x4777, {0xB9, 0x07, 0xAE, 0x4D, 0x48, 0x75, 0xA2, 0x6D}};
struct ILiveControl : IUnknown {
  // Builds the graph: loads and connects the elements (tens of ms), no camera yet.
  virtual HRESULT Initialize(uint16_t ChannelID) = 0;
  // Returns once the RTSP source has the channel; the source connects on its own thread
  // and reports through the channel-event sink. ConnectionTimeout in s; the two buffer
  // lengths are accepted and not used.
  virtual HRESULT OpenChannel(BSTR ConnectionString, eConnectionType ConnectionType, uint32_t ConnectionTimeout,
                              int32_t bAutoReconnect, uint32_t SourceBufferLength,
                              uint32_t PreRecordingBufferLength) = 0;
  virtual HRESULT SetChannelEventSink(IChannelEventSink* pChannelEventSink) = 0;  // held with a reference
  // Ends the source's connection to the decoders, waiting for its delivery threads to
  // end (one frame's delivery; never for the camera), and makes it again.
  virtual HRESULT SimpleDisconnect() = 0;
  virtual HRESULT SimpleConnectTo() = 0;

 protected:
  ~ILiveControl() = default;
};

// {FFA558AA-73CD-4D02-ACD9-7E17CE17F1FC}: playback of one channel from the archive.
// Times are µs since 1970. Every operation takes the stream's lock; the progress and
// clock operations take the audio renderer's lock instead.
inline constexpr IID IID_IPlaybackControl{0xFFA558AA, 0x73CD, 0x4D02, {0xAC, 0xD9, 0x7E, 0x17, 0xCE, 0x17, 0xF1, 0xFC}};
struct IPlaybackControl : IUnknown {
  virtual HRESULT Initialize(uint16_t ChannelID, IStreamToolkit* pDBManager) = 0;         // builds the graph
  virtual HRESULT InitializePreview(uint16_t ChannelID, IStreamToolkit* pDBManager) = 0;  // video only
  // Reads the range's clips from the index (the archive's lock, a few ms) and keeps
  // them from being swept until UnlockArchive.
  virtual HRESULT LockArchive(int64_t StartTime, int64_t EndTime) = 0;
  // Stops playing (waits for the reader's thread, one frame's delivery); an export still
  // running keeps the range locked until it ends.
  virtual HRESULT UnlockArchive() = 0;
  virtual HRESULT GetClipsTime(int64_t* pllStartTime, int64_t* pllEndTime) = 0;
  // The bin array and each bin's clip array are CoTaskMemAlloc'd; the caller frees them.
  virtual HRESULT QueryClipsInfo(int64_t StartTime, int64_t EndTime, bin_t** ppClipsInfo, uint32_t* pClipsCount) = 0;
  // Starts the reader's thread at PlayStartTime and returns.
  virtual HRESULT Play(int64_t PlayStartTime) = 0;
  virtual HRESULT Pause(int32_t bIsPaused) = 0;  // sets the clock's rate; no wait
  // Stop and StopPreview wait for the reader's thread to end (one frame's delivery).
  virtual HRESULT Stop() = 0;
  virtual HRESULT StopPreview() = 0;
  virtual HRESULT Step(int32_t nFrames) = 0;  // E_NOTIMPL
  // PlaybackRate: a factor of real time (not 0). Crossing 1.0 restarts the reader at
  // StartTime (µs; 0: where it is).
  virtual HRESULT SetRate(double PlaybackRate, int64_t StartTime) = 0;
  virtual HRESULT GetRate(double* pPlaybackRate) = 0;
  virtual HRESULT GetState(playback_state_t* pPlaybackState) = 0;  // no wait, also during an export
  virtual HRESULT RegisterProgressReportReceiver(uint32_t ReceiverThreadID, uint32_t MessageID) = 0;
  virtual HRESULT RegisterProgressReportWindow(HWND hReceiverWindow, uint32_t MessageID) = 0;
  virtual HRESULT UnregisterProgressReportReceiver(uint32_t ReceiverThreadID) = 0;
  virtual HRESULT UnregisterProgressReportWindow(HWND hReceiverWindow) = 0;
  virtual HRESULT UnregisterAllProgressReceivers() = 0;
  virtual HRESULT GetReferenceClock(IClock** ppReferenceClock) = 0;
  virtual HRESULT SetReferenceClock(IClock* pExternalClock) = 0;
  // Blocks for the whole export (seconds to minutes: it copies the clips) with the stream
  // lock held only to take the locked range, so the control answers meanwhile. Progress
  // (0 to 100) goes to hWindow as posted messages. Call it off the GUI thread.
  virtual HRESULT ExportVideoClips(uint16_t ChannelID, const char16_t* sPrefix, ExportType type, int64_t llStartTime,
                                   int64_t llEndTime, HWND hWindow) = 0;
  // Reads one picture of the clip on the calling thread (tens of ms) and delivers it.
  virtual HRESULT ShowPreview(clip_t* pClip, int64_t PreviewTime) = 0;

 protected:
  ~IPlaybackControl() = default;
};

// {0FC6BF32-C601-429E-9CB3-42FBCD05C481}: recording and schedules of a primary live stream.
// Every operation takes the stream's lock, then the recorder control's lock, and waits
// for nothing but the recorder closing a clip (its end written and indexed: tens of ms,
// longer while another process holds the index, up to the index's 60 s busy time-out).
inline constexpr IID IID_ILiveRecorderControl{0x0FC6BF32, 0xC601, 0x429E, {0x9C, 0xB3, 0x42, 0xFB, 0xCD, 0x05, 0xC4, 0x81}};
struct ILiveRecorderControl : IUnknown {
  // Records, lists and texts handed out are CoTaskMemAlloc'd; the caller frees them.
  virtual HRESULT StartRecording(IStreamToolkit* pDBManager) = 0;
  virtual HRESULT StopRecording() = 0;
  virtual HRESULT IsRecording(int32_t* pIsRecording) = 0;
  // Called by the channel scheduler's thread once a second. CurrentTime in s of the local
  // calendar clock; pEvent points to a __kasXMsg_CameraEventEx or is null.
  virtual HRESULT UpdateAutoRecording(IStreamToolkit* pDBManager, int64_t CurrentTime, uint32_t* pEvent) = 0;
  virtual HRESULT SetMaxRecSize(uint64_t nMaxRecSize) = 0;
  virtual HRESULT AddSingleSchedule(int64_t BeginTime, int64_t EndTime, uint32_t* pCookie) = 0;
  virtual HRESULT GetSingleSchedule(uint32_t Cookie, SingleSchedule** ppSchedule) = 0;
  virtual HRESULT ClearSingleSchedule(uint32_t Cookie) = 0;
  // pCookie in: the new schedule's ERecordingState bits; out: its cookie.
  virtual HRESULT AddWeeklySchedule(TimeOfDay BeginTime, TimeOfDay EndTime, ERepeatSetting eRepeat,
                                    uint32_t* pCookie) = 0;
  virtual HRESULT GetWeeklySchedule(uint32_t Cookie, WeeklySchedule** ppSchedule) = 0;
  virtual HRESULT ClearWeeklySchedule(uint32_t Cookie) = 0;
  virtual HRESULT ClearAllSchedules() = 0;
  virtual HRESULT ListSingleSchedules(SingleSchedule** ppScheduleTable, uint32_t* pSchedulesCount) = 0;
  virtual HRESULT ListWeeklySchedules(WeeklySchedule** ppScheduleTable, uint32_t* pSchedulesCount) = 0;
  virtual HRESULT GetScheduleRecord(char** ppJsonString, int32_t bIsFormatedString) = 0;
  virtual HRESULT RestoreScheduleRecord(const char* pJasonString) = 0;
  // Every schedule becomes those of the record text (as RestoreScheduleRecord reads it; the
  // cookies keep their ids and take this channel), in one step under the recorder lock: the
  // channel scheduler never sees a half-written set. A running recording is left alone, in the
  // same clip: the next turn stops it only when no continuous window and no event hold of the
  // new schedules wants it. S_FALSE when the record holds the schedules the control has (times,
  // days and recording states in order): nothing is touched. E_FAIL when the text cannot be
  // read: nothing changes.
  virtual HRESULT ReplaceScheduleRecord(const char* pJsonString) = 0;

 protected:
  ~ILiveRecorderControl() = default;
};

// {B8DF5A4B-41D4-4D23-8362-36B606B430BB}: the channel table. Every operation takes the
// manager's lock, and the streams' locks of the channels it touches, only to look a stream
// up, claim it or store it, so nothing here waits long for another channel's work.
// Adding a stream builds its graph (tens of ms, and the source's set-up waits for its loop:
// hundreds of ms on a busy machine; the camera connects later; a playback control reads the
// channel's recordings) without the manager's lock, which it takes only to claim the stream
// and to store it: the other calls go on meanwhile, and a second add of that stream is
// refused (E_CHANNEL_STREAM_EXISTS). A pause, the schedules' save and load (the camera
// manager's database) and the channel scheduler's turn (once a second: each recorder decides,
// opening or closing clips) call the stream after letting the lock go; a removal of that
// stream waits for such a call before ending the stream. Removing one takes
// the lock only to take the stream out of the table, then waits for its render thread and its
// source's threads to end without it: the other calls go on meanwhile and no longer find the
// stream; a live add of that stream waits for its end, a playback add of it is refused
// (E_CHANNEL_STREAM_EXISTS) until then; once the removal returned, the id can be added again.
inline constexpr IID IID_IChannelManager{0xB8DF5A4B, 0x41D4, 0x4D23, {0x83, 0x62, 0x36, 0xB6, 0x06, 0xB4, 0x30, 0xBB}};
struct IChannelManager : IUnknown {
  // Opens the archive (its index, a clean-up of what an earlier run left: up to seconds
  // for a large archive). MaximumDBLength in bytes, MaximumFileDuration in µs.
  virtual HRESULT InitializeArchive(const char16_t* BinPrefix, const char16_t* DBFile, uint64_t MaximumDBLength,
                                    int64_t MaximumFileDuration, int32_t isHardwareAccel, int32_t iSweepingMode) = 0;
  virtual HRESULT SetSweepingMode(int32_t iSweepingMode) = 0;
  virtual HRESULT ChangeMaximumRecForSweeping(uint64_t nMaximumRecSize) = 0;
  virtual HRESULT ChangeMaximumRecForStop(uint64_t nMaximumRecSize) = 0;
  virtual HRESULT AddLiveStream(uint16_t ChannelID, EStreamID EStreamID, BSTR ConnectionString,
                                eConnectionType ConnectionType, int32_t bStartRecording, int32_t bIsMute,
                                uint32_t ConnectionTimeout, int32_t bAutoReconnect, uint32_t SourceBufferLength,
                                uint32_t PreRecordingBufferLength, uint64_t nMaxRecSize) = 0;
  virtual HRESULT PauseLiveStream(uint16_t ChannelID, EStreamID EStreamID, int32_t bPause, EPauseType bPauseType) = 0;
  virtual HRESULT AddPlaybackStream(uint16_t ChannelID, int32_t bIsMute) = 0;
  virtual HRESULT RemoveStream(uint16_t ChannelID, EStreamID EStreamID) = 0;
  virtual HRESULT RemoveChannel(uint16_t ChannelID) = 0;
  virtual HRESULT RemoveAllChannels() = 0;
  virtual HRESULT IsStreamAvailable(uint16_t ChannelID, EStreamID EStreamID, int32_t* pIsAvailable) = 0;
  virtual HRESULT GetLiveControl(uint16_t ChannelID, EStreamID EStreamID, ILiveControl** ppLiveControl,
                                 IFlowgate** ppFlowgate, ILiveRecorderControl** ppLiveRecorderControl) = 0;
  virtual HRESULT GetPlaybackControl(uint16_t ChannelID, IPlaybackControl** ppPlaybackControl,
                                     IFlowgate** ppFlowgate) = 0;
  virtual HRESULT GetFlowgate(uint16_t ChannelID, EStreamID EStreamID, IFlowgate** ppFlowgate) = 0;
  virtual HRESULT SaveChannelSettings(ICamManager* pCamManager) = 0;
  virtual HRESULT LoadChannelSettings(ICamManager* pCamManager) = 0;
  // The id array is CoTaskMemAlloc'd; the caller frees it.
  virtual HRESULT GetChannels(uint64_t usStartTime, uint64_t usEndTime, uint16_t** ppChannelIds, uint32_t* pCount) = 0;
  virtual HRESULT AddPreviewStream(HWND previewWindow, uint32_t channelIdx) = 0;
  virtual HRESULT RemovePreviewStream(uint32_t channelIdx) = 0;
  virtual HRESULT GetPreviewControl(uint32_t ChannelID, IPlaybackControl** ppPlaybackControl,
                                    IFlowgate** ppFlowgate) = 0;
  // The bytes of the clips the archive's index names: what is recorded, not what else the
  // folder holds. E_MEDIA_NOT_INITIALIZED before the archive is open.
  virtual HRESULT GetArchiveUsage(uint64_t* pnBytes) = 0;

 protected:
  ~IChannelManager() = default;
};

// {E36C126B-9EEA-4AD3-B439-0A6863164257}: synchronized playback of several channels.
// A channel filter is an id array with a count; count 0 means every channel. Times are
// µs since 1970. Every operation takes the manager's lock and, through the channel's
// playback control, that stream's lock (ExportVideoClips only the control's own, as in
// IPlaybackControl, and blocks for the whole export).
inline constexpr IID IID_ICrossChannelControl{0xE36C126B, 0x9EEA, 0x4AD3, {0xB4, 0x39, 0x0A, 0x68, 0x63, 0x16, 0x42, 0x57}};
struct ICrossChannelControl : IUnknown {
  virtual HRESULT SetMasterChannel(uint16_t ChannelID) = 0;
  virtual HRESULT LockArchive(int64_t StartTime, int64_t EndTime, uint16_t* pChannelIds, uint32_t ChannelCount) = 0;
  virtual HRESULT UnlockArchive(uint16_t* pChannelIds, uint32_t ChannelCount) = 0;
  virtual HRESULT Play(int64_t PlayStartTime, uint16_t* pChannelIds, uint32_t ChannelCount) = 0;
  virtual HRESULT Pause(int32_t bIsPaused) = 0;
  virtual HRESULT Stop(uint16_t* pChannelIds, uint32_t ChannelCount) = 0;
  virtual HRESULT Step(int32_t nFrames) = 0;  // E_NOTIMPL
  virtual HRESULT GetState(playback_state_t* pState) = 0;
  virtual HRESULT RegisterProgressReportReceiver(uint32_t ReceiverThreadID, uint32_t MessageID) = 0;
  virtual HRESULT RegisterProgressReportWindow(HWND hReceiverWindow, uint32_t MessageID) = 0;
  virtual HRESULT UnregisterProgressReportReceiver(uint32_t ReceiverThreadID) = 0;
  virtual HRESULT UnregisterProgressReportWindow(HWND hReceiverWindow) = 0;
  virtual HRESULT UnregisterAllProgressReceivers() = 0;
  virtual HRESULT GetMute(int32_t* pIsMute) = 0;
  virtual HRESULT SetMute(int32_t bIsMute) = 0;
  virtual HRESULT ExportVideoClips(uint16_t ChannelID, const char16_t* sPrefix, ExportType type, int64_t llStartTime,
                                   int64_t llEndTime, HWND hWindow) = 0;
  virtual HRESULT ShowPreview(uint32_t PreviewIndex, clip_t* pClip, int64_t PreviewTime) = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT SetPlayStartTime(int64_t PlayStartTime) = 0;

 protected:
  ~ICrossChannelControl() = default;
};

TRELO_IID(IFlowgate, IID_IFlowgate)
TRELO_IID(IChannelEventSink, IID_IChannelEventSink)
TRELO_IID(ILiveControl, IID_ILiveControl)
TRELO_IID(IPlaybackControl, IID_IPlaybackControl)
TRELO_IID(ILiveRecorderControl, IID_ILiveRecorderControl)
TRELO_IID(IChannelManager, IID_IChannelManager)
TRELO_IID(ICrossChannelControl, IID_ICrossChannelControl)

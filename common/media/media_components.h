// The media components stream control creates by class id but does not own:
// video and audio decoders, recorder, archive reader, the recording archive
// (StreamToolkit); and the camera-database interface ICamManager the layout
// component hands it. The filters among them also answer IMediaFilter, whose
// threads and locks imediafilter.h describes.
//
// Every operation here may be called from any thread; each object guards itself
// with its own lock. What waits, and for how long, is said per operation. Times
// are µs since 1970 unless an operation says otherwise.
#pragma once
#include <cstdint>
#include <functional>

#include "common/media/stream_control.h"
#include "platform/com/com_object.h"

// ---------------------------------------------------------------- decoders
// {D30BE8A9-11B2-4A81-B873-8D8D2F773FCB}
inline constexpr CLSID CLSID_VideoDecoder{0xD30BE8A9, 0x11B2, 0x4A81, {0xB8, 0x73, 0x8D, 0x8D, 0x2F, 0x77, 0x3F, 0xCB}};
// {EC643700-E851-462F-B485-9C04869A73CC}
inline constexpr CLSID CLSID_AudioDecoder{0xEC643700, 0xE851, 0x462F, {0xB4, 0x85, 0x9C, 0x04, 0x86, 0x9A, 0x73, 0xCC}};

// {51A1BA2B-AA6F-471D-8AD8-070795924ABA}: what both decoders are created as; it has no operations.
// The video decoder decodes on a worker of its own (its input queue takes the payloads of 32
// pictures, then answers S_MEDIA_QUEUE_FULL); the audio decoder decodes on the sender's thread.
inline constexpr IID IID_IMediaDecoder{0x51A1BA2B, 0xAA6F, 0x471D, {0x8A, 0xD8, 0x07, 0x07, 0x95, 0x92, 0x4A, 0xBA}};
struct IMediaDecoder : IUnknown {
 protected:
  ~IMediaDecoder() = default;
};

// {8A7D5246-B529-4F2A-9872-1AD8BEA2211F}
inline constexpr IID IID_IVideoDecoderSettings{0x8A7D5246, 0xB529, 0x4F2A, {0x98, 0x72, 0x1A, 0xD8, 0xBE, 0xA2, 0x21, 0x1F}};
struct IVideoDecoderSettings : IUnknown {
  // param: an EVideoDecoderParam; value points to the value the parameter names (sizes
  // in pixels). The decoder's lock only; no wait.
  virtual HRESULT SetParameter(uint32_t param, void* value) = 0;

 protected:
  ~IVideoDecoderSettings() = default;
};

// ---------------------------------------------------------------- recorder
// {4D0383E9-981A-473E-9219-877A00D72207}
inline constexpr CLSID CLSID_Recorder{0x4D0383E9, 0x981A, 0x473E, {0x92, 0x19, 0x87, 0x7A, 0x00, 0xD7, 0x22, 0x07}};
// {5E5F0474-A686-44AB-B98D-EE4B969CCC50}
inline constexpr IID IID_IRecorder{0x5E5F0474, 0xA686, 0x44AB, {0xB9, 0x8D, 0xEE, 0x4B, 0x96, 0x9C, 0xCC, 0x50}};
struct IRecorder : IUnknown {
  // nMode: ERecordingState bits the clips are marked with. The recorder writes on the
  // source's delivery thread; closing a clip indexes it in the archive (the archive's
  // lock; tens of ms, up to the index's 60 s busy time-out while another process holds it).
  virtual HRESULT StartRecording(IStreamToolkit* pDBManager, uint32_t nMode) = 0;
  virtual HRESULT SetRecordingMode(uint32_t nMode) = 0;
  // Bytes of recordings at which the recorder stops writing (0: no limit).
  virtual HRESULT SetMaxRecSize(uint64_t nMaxRecSize) = 0;

 protected:
  ~IRecorder() = default;
};

// What a recorder tells of its writing beyond IRecorder (same object).
// {3F6C8A21-5D4E-4B7A-9C13-7E2B5A9D4F60}
inline constexpr IID IID_IRecorderStatus{0x3F6C8A21, 0x5D4E, 0x4B7A, {0x9C, 0x13, 0x7E, 0x2B, 0x5A, 0x9D, 0x4F, 0x60}};
struct IRecorderStatus : IUnknown {
  // 0 while what the recorder receives reaches the archive; otherwise the system's error
  // number of the write that failed (28: the disk is full) until a write succeeds again.
  virtual HRESULT GetWriteError(int32_t* error) = 0;

 protected:
  ~IRecorderStatus() = default;
};

// ---------------------------------------------------------------- archive reader
// {B2C74FCC-2610-4136-AE1D-9AD0D3C71D4C}
inline constexpr CLSID CLSID_ArchiveReader{0xB2C74FCC, 0x2610, 0x4136, {0xAE, 0x1D, 0x9A, 0xD0, 0xD3, 0xC7, 0x1D, 0x4C}};
// {8B8143DA-33E1-4AC0-8DA3-29DE084DE201}
inline constexpr IID IID_IArchiveReader{0x8B8143DA, 0x33E1, 0x4AC0, {0x8D, 0xA3, 0x29, 0xDE, 0x08, 0x4D, 0xE2, 0x01}};
struct IArchiveReader : IUnknown {
  virtual HRESULT Open(IStreamToolkit* pDBManager, uint16_t ChannelID) = 0;
  // Plays the bins' recordings from StartTime (µs) on a thread of its own (it copies the
  // bins) and returns; bFast: the rate is above 1.0. A playing stream is stopped first.
  virtual HRESULT Play(bin_t* pBins, uint32_t nCount, int32_t bFast, int64_t StartTime) = 0;
  // Stops playing and waits for the thread (one frame's delivery); *pCurrentTime (when
  // given) receives the position reached, in µs.
  virtual HRESULT Stop(int32_t bFlush, int32_t bShutdown, int64_t* pCurrentTime) = 0;
  // Reads and delivers one picture of the clip at PreviewTime (µs) on the calling thread
  // (tens of ms).
  virtual HRESULT ShowPreview(clip_t* pClip, int64_t PreviewTime) = 0;

 protected:
  ~IArchiveReader() = default;
};

// ---------------------------------------------------------------- recording archive
// {0BAB2B2A-EEC2-4116-B9C0-69F83DF36F5D}
inline constexpr CLSID CLSID_StreamToolkit{0x0BAB2B2A, 0xEEC2, 0x4116, {0xB9, 0xC0, 0x69, 0xF8, 0x3D, 0xF3, 0x6F, 0x5D}};
// {551A719A-A917-41AD-A3D7-C2D500A1F0A7} "Stream Toolkit"
inline constexpr IID IID_IStreamToolkit{0x551A719A, 0xA917, 0x41AD, {0xA3, 0xD7, 0xC2, 0xD5, 0x00, 0xA1, 0xF0, 0xA7}};
// Every operation takes the archive's lock; index reads take a few ms, and any index
// statement waits up to 60 s for another process that holds the index.
struct IStreamToolkit : IUnknown {
  // "Create database connection." sDBFile relative to sBinPrefix unless absolute;
  // nMaximumDBLength in bytes, nMaximumFileDuration in µs (the length of one clip).
  // Clears what an earlier run left (unfinished clips, index rows without files):
  // up to seconds for a large archive.
  virtual HRESULT OpenDB(const char16_t* sBinPrefix, const char16_t* sDBFile, uint64_t nMaximumDBLength,
                         int64_t nMaximumFileDuration, int32_t iSweepingMode) = 0;
  virtual HRESULT SetSweepingMode(int32_t iSweepingMode) = 0;
  virtual HRESULT SetMaximumDBLength(uint64_t nMaximumDBLength) = 0;
  // CoTaskMemAlloc'd text; the caller frees it.
  virtual HRESULT GetBinPrefix(char16_t** psBinPrefix) = 0;
  virtual HRESULT GetMaximumDBLength(uint64_t* pnMaximumDBLength) = 0;
  virtual HRESULT GetMaximumFileDuration(int64_t* pnMaximumFileDuration) = 0;
  // Channels with recordings in the range, the clips being written included (as far as
  // their recorders have written them); a CoTaskMemAlloc'd array.
  virtual HRESULT GetChannels(uint64_t usStartTime, uint64_t usEndTime, uint16_t** ppChannelIds, uint32_t* pCount) = 0;
  // Bins of the channel overlapping the range, in time order; the bin array and
  // every clip array are CoTaskMemAlloc'd and freed by the caller. A clip being written
  // comes in a bin of its own, its nId the negative of its ticket and its end where its
  // recorder has written to.
  virtual HRESULT GetRange(uint16_t nChannelId, int64_t nStartTime, int64_t nEndTime, bin_t** ppBins,
                           uint32_t* pCount) = 0;
  // As GetRange; the bins stay valid (their clips are not swept) until UnlockRange takes them back.
  virtual HRESULT LockRange(uint16_t nChannelId, int64_t nStartTime, int64_t nEndTime, bin_t** ppBins,
                            uint32_t* pCount) = 0;
  virtual HRESULT UnlockRange(uint16_t nChannelId, bin_t* pBins, uint32_t nCount) = 0;
  // "Export range." nFmt 0 MP4, 1 AVI; progress (0 to 100) is posted to hWnd. Blocks for
  // the whole export (seconds to minutes), the archive's lock only while it finds the
  // files; the bins must stay locked (LockRange) until it returns.
  virtual HRESULT ExportRange(uint16_t nChannelId, bin_t* pBins, uint32_t nCount, const char16_t* sPrefix,
                              int32_t nFmt, int64_t nStartTime, int64_t nEndTime, HWND hWnd) = 0;
  // "Close database connection."
  virtual HRESULT CloseDB() = 0;

 protected:
  ~IStreamToolkit() = default;
};

// What the recorder and the archive reader need of the recording archive beyond
// IStreamToolkit (same process; answered by QueryInterface on the archive).
// {5C0E42B7-93A1-4E6D-8F2B-6D1A7E3C9B54}
inline constexpr IID IID_IArchiveStore{0x5C0E42B7, 0x93A1, 0x4E6D, {0x8F, 0x2B, 0x6D, 0x1A, 0x7E, 0x3C, 0x9B, 0x54}};
// Called by the recorder on the source's delivery thread; the archive's lock.
// A clip begun this close after another's end goes on from it (µs): the recorder begins the
// next clip at the picture that ended the last one.
inline constexpr int64_t kClipJoinUs = 1000000;

struct IArchiveStore : IUnknown {
  // A file to write a new clip of `channel` that starts at startUs; its path is
  // copied into path (NUL-terminated, at most pathSize bytes) and the ticket names it.
  // E_ARCHIVE_FOLDER_GONE while the archive's folder is not there (the archive never makes
  // it again itself: on an unmounted disk that would record onto the disk beneath);
  // once it is back, an index that went with it is made anew.
  virtual HRESULT BeginClip(uint16_t channel, int64_t startUs, char* path, uint32_t pathSize, uint64_t* ticket) = 0;
  // Indexes the written clip: its file reaches the disk, takes its name, and then its row
  // is written. On failure the file stays unindexed (kept for a later try, never deleted);
  // E_ARCHIVE_DISK_FULL when the disk had no room.
  virtual HRESULT CommitClip(uint64_t ticket, int64_t endUs, uint32_t info) = 0;
  // Deletes an unfinished clip.
  virtual HRESULT AbortClip(uint64_t ticket) = 0;
  // The clip's writing failed part-way: what of it can be read is indexed, now or, when
  // the disk takes nothing now, after the next clip commits or at the next opening.
  virtual HRESULT KeepPartialClip(uint64_t ticket, uint32_t info) = 0;
  // Pictures the recorder could not take in time are missing from the unfinished clip: counted
  // into its row of clipsdropped<G> when it is indexed.
  virtual HRESULT NoteDroppedPictures(uint64_t ticket, uint32_t pictures) = 0;
  // A channel's recording stopped reaching the disk (error: the system's error number)
  // or reaches it again (error 0): posted on the event hub as kXEvtRecordingFault.
  virtual HRESULT ReportRecordingFault(uint16_t channel, int32_t error) = 0;
  // How far the recorder has written a clip it is writing, after each flush: the file's
  // first `bytes` hold whole blocks, whose pictures and sound end at endUs. Takes a lock of
  // its own (never the index's), so a busy index does not hold up the recording.
  virtual HRESULT NoteWritten(uint64_t ticket, uint64_t bytes, int64_t endUs, uint32_t info) = 0;
  // Path of a clip's file. A clip still being written (as GetRange lists it: nId is the
  // negative ticket) has the file it is written to; once indexed, the file it became.
  virtual HRESULT ClipPath(const clip_t* clip, char* path, uint32_t pathSize) = 0;
  // How much of a clip can be read: S_OK while its recorder writes it, with the bytes and the
  // end flushed so far; S_FALSE once it is finished (read to the file's end; *bytes is
  // UINT64_MAX, *endUs its end); E_INVALIDARG for a clip the archive does not know.
  virtual HRESULT ClipWrittenTo(const clip_t* clip, uint64_t* bytes, int64_t* endUs) = 0;
  // The first clip of `channel` begun after afterUs whose recorder has written something of it,
  // as GetRange lists a clip being written (nId the negative ticket, nEndTime as far as it is
  // written), whether it is still being written or finished since; S_FALSE when there is none
  // (yet). Only clips begun lately are known. Takes the written-mark lock alone, so a playback
  // that follows a recording finds the next clip without waiting for the index.
  virtual HRESULT ClipBegunAfter(uint16_t channel, int64_t afterUs, clip_t* next) = 0;
  // Bytes of all finished clips and the sweeping mode.
  virtual HRESULT GetUsage(uint64_t* totalBytes, int32_t* sweepingMode) = 0;
  // Called after every sweep with the bytes swept, besides the event-hub post, on the
  // thread that swept, without the archive's lock.
  virtual HRESULT SetSweepObserver(std::function<void(uint64_t)> observer) = 0;

 protected:
  ~IArchiveStore() = default;
};

// ---------------------------------------------------------------- camera database
// {A3E066D3-27D1-301E-4A57-9CA6FE8A19B9} "Cam Manager": the camera database the layout
// component hands stream control. Stream control calls only GetSetting and SetSetting;
// the other slots keep their places. No component is created as one.
inline constexpr IID IID_ICamManager{0xA3E066D3, 0x27D1, 0x301E, {0x4A, 0x57, 0x9C, 0xA6, 0xFE, 0x8A, 0x19, 0xB9}};
struct ICamManager : IUnknown {
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Probe() = 0;
  virtual HRESULT Insert() = 0;
  virtual HRESULT InsertGroup() = 0;
  virtual HRESULT GetAllCams() = 0;
  virtual HRESULT GetAllGroups() = 0;
  virtual HRESULT GetCam() = 0;
  virtual HRESULT GetGroup() = 0;
  virtual HRESULT GetBindedCam() = 0;
  // Called by stream control under its manager's lock: an implementation answers at once.
  // "Get setting": a CoTaskMemAlloc'd narrow text the caller frees.
  virtual HRESULT GetSetting(uint16_t nChannelId, char** psSetting) = 0;
  // "Set setting"
  virtual HRESULT SetSetting(uint16_t nChannelId, const char* sSetting) = 0;
  virtual HRESULT SetWaitingInfo() = 0;

 protected:
  ~ICamManager() = default;
};

TRELO_IID(IMediaDecoder, IID_IMediaDecoder)
TRELO_IID(IVideoDecoderSettings, IID_IVideoDecoderSettings)
TRELO_IID(IRecorder, IID_IRecorder)
TRELO_IID(IRecorderStatus, IID_IRecorderStatus)
TRELO_IID(IArchiveReader, IID_IArchiveReader)
TRELO_IID(IStreamToolkit, IID_IStreamToolkit)
TRELO_IID(IArchiveStore, IID_IArchiveStore)
TRELO_IID(ICamManager, IID_ICamManager)

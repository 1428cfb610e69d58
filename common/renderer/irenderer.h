// Component interfaces of the renderers: IRenderer (shared by the video and the
// audio renderer), IPictor (video renderer), ISyncFilter (master clock of the
// video renderer) and ISonara (audio renderer), with the class ids.
//
// Every operation may be called from any thread and takes the renderer's object
// lock. The video renderer runs a render thread from a stream's start to its stop;
// an operation that needs that thread sends it a command and waits for the answer up
// to CPictor::commandBoundMs (5 s), and answers E_MEDIA_NOT_RUNNING when it did not
// come. The audio renderer's operations do not wait. Times are µs (clock readings,
// presentation times); progress reports carry the presentation time in µs.
#pragma once
#include <cstdint>

#include "common/media/media_constants.h"
#include "common/mediafilter/imediafilter.h"
#include "common/mediaif/IClock.h"

struct MediaParameters;  // render parameters of a window (stream-control records)

// Pictor: the video renderer.
inline constexpr CLSID CLSID_Pictor{0xF201377E, 0x9606, 0x4E74, {0x83, 0xEA, 0x1F, 0xBF, 0x9A, 0x1D, 0x08, 0x36}};
inline constexpr GUID LIBID_PictorLib{0x7698BF4F, 0xD57A, 0x450D, {0xAB, 0x69, 0x3B, 0x9A, 0x11, 0x01, 0x46, 0x85}};
// Sonara: the audio renderer, also its channel's master clock.
inline constexpr CLSID CLSID_Sonara{0xEE0DC072, 0x6BBF, 0x4DE0, {0xAB, 0x67, 0x2A, 0x9C, 0xC3, 0xA0, 0x43, 0xD3}};
inline constexpr GUID LIBID_DllSonaraLib{0x4EEF7455, 0xAAAA, 0x45AA, {0xA3, 0x7A, 0x6A, 0x53, 0xB4, 0x2D, 0xE2, 0x4F}};

inline constexpr IID IID_IRenderer{0xE09F4DF2, 0x9E28, 0x4F7E, {0xA8, 0x2D, 0xCD, 0xDC, 0x29, 0x0C, 0x4F, 0x99}};
inline constexpr IID IID_IPictor{0xAF813529, 0x65BE, 0x4F93, {0x8C, 0x79, 0xF0, 0x4E, 0xF8, 0x03, 0xFA, 0x8E}};
inline constexpr IID IID_ISyncFilter{0xBC726A5D, 0x4273, 0x22C1, {0x86, 0xB1, 0x52, 0x93, 0x6B, 0x18, 0x01, 0xE9}};
inline constexpr IID IID_ISonara{0x089FB747, 0x3136, 0x4106, {0x90, 0x40, 0x79, 0xB9, 0xC4, 0xC8, 0x52, 0xAA}};

// "Renderer-specific interface."
struct IRenderer : IUnknown {
  // "Register playback progress receiver. The progress report message will be sent
  // to the receiver thread using the designated message ID." Reports are posted, from
  // the thread that plays, about every frame; the receiver frees each record.
  virtual HRESULT RegisterProgressReportReceiver(uint32_t ReceiverThreadID, uint32_t MessageID) = 0;
  virtual HRESULT RegisterProgressReportWindow(HWND hReceiverWindow, uint32_t MessageID) = 0;
  virtual HRESULT UnregisterProgressReportReceiver(uint32_t ReceiverThreadID) = 0;
  virtual HRESULT UnregisterProgressReportWindow(HWND hReceiverWindow) = 0;
  virtual HRESULT UnregisterAllProgressReceivers() = 0;
  virtual HRESULT SetExternalClock(IClock* pExternalClock) = 0;

 protected:
  ~IRenderer() = default;
};

// "Video renderer Base."
struct IPictor : IRenderer {
  // Each of these waits for the render thread while one runs (see above).
  virtual HRESULT GetCurClock(IClock** pClock) = 0;
  virtual HRESULT AttachWindow(HWND hWnd, uint32_t* pCount, MediaParameters* pMediaParameters) = 0;
  virtual HRESULT DetachWindow(HWND hWnd, uint32_t* pCount) = 0;
  // *pWnds is allocated with CoTaskMemAlloc (null when none); the caller frees it.
  virtual HRESULT GetAttachedWindows(HWND** pWnds, uint32_t* pCount) = 0;
  // Writes the picture file on the render thread; sType "bmp", "png" or "jpg".
  virtual HRESULT SaveSnapshot(const char16_t* sPath, const char16_t* sType) = 0;
  virtual HRESULT PreserveSnapshotFrame() = 0;
  virtual HRESULT DiscardSnapshotFrame() = 0;
  virtual HRESULT SwitchDisplayMode(EDisplayModeEnum eDisplayMode) = 0;
  // The preserved frame's own time (µs, the picture's pts); S_FALSE and -1 without one.
  virtual HRESULT GetSnapshotTime(int64_t* pts) = 0;

 protected:
  ~IPictor() = default;
};

struct ISyncFilter : IUnknown {
  // Between streams only (E_FAIL while one runs); null: the renderer's own clock.
  virtual HRESULT SetMasterClock(IClock* pClock) = 0;

 protected:
  ~ISyncFilter() = default;
};

struct ISonara : IRenderer {
  virtual HRESULT SetMute(int32_t bMute) = 0;
  virtual HRESULT GetMute(int32_t* pbMute) = 0;

 protected:
  ~ISonara() = default;
};

TRELO_IID(IRenderer, IID_IRenderer)
TRELO_IID(IPictor, IID_IPictor)
TRELO_IID(ISyncFilter, IID_ISyncFilter)
TRELO_IID(ISonara, IID_ISonara)

// The live-preview component the camera pages drive: its category, class and interface,
// its commands and their payloads. The interface has the operations of IkaFilter; every
// command goes through IkaFilter::Send(sender, command, p1, p2, p3, &result) on the
// command agent's worker thread, so the component must take any thread.
//
//   PreviewStart s;  s.window = reinterpret_cast<int64_t>(placeholder);  CopyToField(s.streamText, url);
//   preview->Send(nullptr, kPreviewStart, 0, 0, reinterpret_cast<MsgParam>(&s), &out);
//
// Mask and panel coordinates are in the space the list names (largest width and height for
// masks; the preview's client pixels for panels). User events the component posts to the
// event hub: kPreviewPanelChosen and kPreviewPanelMoved, with a PreviewPanelEntry at payload
// offset 0 (panel number at 8, rectangle at 144..156, in the preview's client pixels).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/spine/IkaFilter.h"

inline constexpr GUID CATID_LivePreviews = com::MakeGuid("{D83AAB29-1439-43AE-99A4-B000EEB787A8}");
inline constexpr GUID CLSID_LivePreview = com::MakeGuid("{E347DD25-2035-4A17-848E-75A155F6CD7C}");
inline constexpr GUID IID_ILivePreview = com::MakeGuid("{F26EA7E9-C281-4143-BD62-B19107DB85A9}");
inline constexpr const char16_t* kLivePreviewClassText = u"{E347DD25-2035-4A17-848E-75A155F6CD7C}";

struct ILivePreview : IkaFilter {
 protected:
  ~ILivePreview() = default;
};
TRELO_IID(ILivePreview, IID_ILivePreview)

// Commands (the payload goes in p3 unless noted).
inline constexpr uint64_t kPreviewStart = 0x800F;        // PreviewStart
inline constexpr uint64_t kPreviewStop = 0x8010;         // p1: address of the window handle as int64
inline constexpr uint64_t kPreviewPanelText = 0x9010;    // PreviewPanelText
inline constexpr uint64_t kPreviewMaskWindow = 0x9011;   // PreviewMaskWindow
inline constexpr uint64_t kPreviewSetMasks = 0x9012;     // PreviewMaskList
inline constexpr uint64_t kPreviewReadMasks = 0x9013;    // PreviewMaskList, filled
inline constexpr uint64_t kPreviewSelectPanel = 0x9017;  // PreviewPanelSelect
inline constexpr uint64_t kPreviewSetPanels = 0x9018;    // PreviewPanelList
inline constexpr uint64_t kPreviewDisplayMode = 0x901B;  // p3: the mode itself (1-4)
// The motion windows: a page that sets them uses kPreviewPanelText (flag 1 with an empty text
// shows, 0 removes) for one window by number; their rectangles are in the preview's pixels.
inline constexpr uint64_t kPreviewSetMotion = 0x900E;    // PreviewMotionList
inline constexpr uint64_t kPreviewReadMotion = 0x900F;   // PreviewMotionList, filled

// User events the component posts.
inline constexpr uint64_t kPreviewPanelChosen = 0xB803;
inline constexpr uint64_t kPreviewPanelMoved = 0xB804;

// The window handle is kept whole (8 bytes): the record grows from the 32-bit form and
// its size field says so.
struct PreviewStart {
  int32_t size = sizeof(PreviewStart);
  int64_t window = 0;
  int32_t argA = 1;   // 1 plain video, 6 with mask or panel editing, 8 fish-eye main view
  int32_t argB = 1;
  int32_t reserved[2] = {};
  char16_t streamText[260] = {};
};
static_assert(sizeof(PreviewStart) == 552 && offsetof(PreviewStart, window) == 8 &&
              offsetof(PreviewStart, streamText) == 32);

struct PreviewPanelText {
  int32_t panel = 0;
  int32_t show = 0;
  char16_t text[64] = {};
};
static_assert(sizeof(PreviewPanelText) == 136);

struct PreviewMaskWindow {
  int32_t number = 0;   // 1-4
  int32_t show = 0;
  int32_t value = 0;
  char16_t text[64] = {};
  int32_t largestWidth = 0;
  int32_t largestHeight = 0;
};
static_assert(sizeof(PreviewMaskWindow) == 148);

struct PreviewMaskEntry {
  int32_t reserved = 0;
  int32_t number = 0;   // 1-4
  int32_t enable = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t reserved2[136] = {};
};
static_assert(sizeof(PreviewMaskEntry) == 164);

struct PreviewMaskList {
  int32_t count = 0;
  PreviewMaskEntry entries[5];
  int32_t largestWidth = 0;
  int32_t largestHeight = 0;
};
static_assert(sizeof(PreviewMaskList) == 832 && offsetof(PreviewMaskList, largestWidth) == 824);

// The motion windows: entries laid out like the mask windows' (number 1-3), no space of their own.
struct PreviewMotionList {
  int32_t count = 0;
  PreviewMaskEntry entries[5];
  int32_t reserved = 0;
};
static_assert(sizeof(PreviewMotionList) == 828);

// A panel entry: 41 values; [0] selected (strip) or 1 (main view), [1] panel number,
// [2] enable or selected, [3..6] left, top, right, bottom, [40] display mode.
struct PreviewPanelEntry {
  int32_t v[41] = {};
};
static_assert(sizeof(PreviewPanelEntry) == 164);

struct PreviewPanelList {
  int32_t count = 0;
  PreviewPanelEntry entries[5];
  int32_t reserved[2] = {};
};
static_assert(sizeof(PreviewPanelList) == 832);

struct PreviewPanelSelect {
  int32_t v[37] = {};
};
static_assert(sizeof(PreviewPanelSelect) == 148);

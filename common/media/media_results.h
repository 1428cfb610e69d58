// Result codes every media component returns (facility 0x00C). The failure
// codes carry the severity bit; the two success codes do not, so a caller that
// tests with FAILED() treats them as success.
#pragma once
#include "platform/com/com.h"

inline constexpr HRESULT E_MEDIA_STREAM_TYPE = TRELO_HR(0x800C0001);
inline constexpr HRESULT E_MEDIA_NOT_RUNNING = TRELO_HR(0x800C0002);
inline constexpr HRESULT E_MEDIA_UNSUPPORTED_ENCODING = TRELO_HR(0x800C0201);
inline constexpr HRESULT E_MEDIA_NOT_INITIALIZED = TRELO_HR(0x800C1001);
inline constexpr HRESULT E_MEDIA_BAD_CHANNEL = TRELO_HR(0x800C2001);
inline constexpr HRESULT E_MEDIA_SOURCE_TYPE = TRELO_HR(0x800C2002);
inline constexpr HRESULT E_MEDIA_BAD_COOKIE = TRELO_HR(0x800C2003);
inline constexpr HRESULT E_MEDIA_STREAMS_UNKNOWN = TRELO_HR(0x800C2006);
inline constexpr HRESULT E_MEDIA_SOURCE_SET = TRELO_HR(0x800C2007);
inline constexpr HRESULT E_MEDIA_SETUP_REFUSED = TRELO_HR(0x800C2008);
inline constexpr HRESULT E_CLOCK_BAD_RATE = TRELO_HR(0x800C3001);
inline constexpr HRESULT E_CLOCK_NOT_READY = TRELO_HR(0x800C3002);
inline constexpr HRESULT E_VIDEO_NO_WINDOW = TRELO_HR(0x800C4001);
inline constexpr HRESULT E_ARCHIVE_BAD_RANGE = TRELO_HR(0x800C4003);
// A clip or its index row found no room on the disk (ERROR_DISK_FULL).
inline constexpr HRESULT E_ARCHIVE_DISK_FULL = HRESULT_FROM_WIN32(112);
// The archive's folder is gone (removed, or its disk unmounted) (ERROR_PATH_NOT_FOUND).
inline constexpr HRESULT E_ARCHIVE_FOLDER_GONE = HRESULT_FROM_WIN32(3);
inline constexpr HRESULT E_CHANNEL_NO_STREAM = TRELO_HR(0x800C5001);
inline constexpr HRESULT E_CHANNEL_STREAM_EXISTS = TRELO_HR(0x800C5002);
inline constexpr HRESULT E_CHANNEL_NOT_FOUND = TRELO_HR(0x800C5004);
inline constexpr HRESULT E_CROSS_NO_MASTER = TRELO_HR(0x800C5005);
inline constexpr HRESULT E_SCHEDULE_NOT_FOUND = TRELO_HR(0x800C6001);
inline constexpr HRESULT E_SCHEDULE_TOO_SHORT = TRELO_HR(0x800C6002);

// OnMediaEvent's back-pressure answer: the receiver's queue is full and it did
// not take the frame; the sender keeps it and offers it again later.
inline constexpr HRESULT S_MEDIA_QUEUE_FULL = TRELO_HR(0x000C0003);
// No window remains attached to the video renderer (IFlowgate answers S_OK instead).
inline constexpr HRESULT S_VIDEO_NO_WINDOWS = TRELO_HR(0x700C4002);

static_assert(SUCCEEDED(S_MEDIA_QUEUE_FULL) && SUCCEEDED(S_VIDEO_NO_WINDOWS));
static_assert(FAILED(E_MEDIA_STREAM_TYPE) && FAILED(E_SCHEDULE_TOO_SHORT));

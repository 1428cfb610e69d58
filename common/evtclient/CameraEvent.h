// The camera event as the event hub carries it (type kXEvtCameraEvent, class
// mask 0x100): the camera-event listener posts it, the recording scheduler and
// the layout's windows read it. It sits at the start of a zeroed 904-byte payload.
#pragma once
#include <cstddef>
#include <cstdint>

struct __kasXMsg_CameraEventEx {
  int32_t channel;           // the camera's channel (1 or more)
  char16_t requestText[64];  // the request's method text ("GET"), NUL-terminated within the field
  int32_t md;                // motion detection: 0 not reported, 1 on, 2 off
  int32_t ad;                // audio detection, same values
  int32_t td;                // tampering detection, same values
  int32_t di;                // digital input, same values
};
static_assert(sizeof(__kasXMsg_CameraEventEx) == 148);
static_assert(offsetof(__kasXMsg_CameraEventEx, requestText) == 4);
static_assert(offsetof(__kasXMsg_CameraEventEx, md) == 132);
static_assert(offsetof(__kasXMsg_CameraEventEx, ad) == 136);
static_assert(offsetof(__kasXMsg_CameraEventEx, td) == 140);
static_assert(offsetof(__kasXMsg_CameraEventEx, di) == 144);

// A property value as the property stores of device discovery hand it over: empty, or a
// wide text the task allocator owns. The holder clears it (PropVariantClear), which frees
// the text. Pointers are 8 bytes here, so a value is 16 bytes.
//
//   PROPVARIANT v{};
//   PropVariantSetText(&v, u"Front door");   // a copy, from the task allocator
//   PropVariantClear(&v);                      // frees it; v is empty again
#pragma once
#include <cstring>
#include <string_view>

#include "platform/com/com.h"

inline constexpr uint16_t VT_EMPTY = 0;
inline constexpr uint16_t VT_LPWSTR = 31;

struct PROPVARIANT {
  uint16_t vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int32_t lVal;
    uint32_t ulVal;
    char16_t* pwszVal;   // VT_LPWSTR: NUL-terminated, from CoTaskMemAlloc
  };
};
static_assert(sizeof(PROPVARIANT) == 16);

inline void PropVariantClear(PROPVARIANT* v) {
  if (!v) return;
  if (v->vt == VT_LPWSTR) CoTaskMemFree(v->pwszVal);
  std::memset(v, 0, sizeof *v);
}

// Sets a copy of the text; false (the value left empty) when no memory was given.
inline bool PropVariantSetText(PROPVARIANT* v, std::u16string_view text) {
  PropVariantClear(v);
  auto* p = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!p) return false;
  std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  p[text.size()] = u'\0';
  v->vt = VT_LPWSTR;
  v->pwszVal = p;
  return true;
}

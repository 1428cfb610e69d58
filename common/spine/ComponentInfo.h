// The blocks that cross component boundaries while the container creates and
// describes components. Field order is fixed; pointers are 8 bytes and text
// fields are char16_t, so the blocks are larger than their 32-bit forebears and
// every length field carries sizeof of the block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"

struct IkaFilter;

// One provided service: the id text, a copy of it cut at its first four "."
// (each replaced by a terminator) with pointers to the starts of its first
// five parts (null beyond the last part), and the service's description.
struct ServiceIdRecord {
  char16_t id[128];
  char16_t parts_text[128];
  char16_t* parts[5];
};

struct ProvidedServiceEntry {
  ServiceIdRecord id;
  char16_t description[256];
};

struct ConsumedServiceEntry {
  char16_t id[64];
};

// The self-description every component keeps and answers kMsgQueryInfo with.
struct ComponentInfo {
  GUID clsid;
  // The class identifier as text, "{XXXXXXXX-...}" upper case; the container
  // looks components up by it without regard to case.
  char16_t name[64];
  char16_t version_text[32];  // "a.b.c.d"
  int32_t version[4];
  char16_t description[130];
  int32_t support_listener;
  int32_t support_async_transaction;
  int32_t support_config_dialogbox;
  // Process-local lists owned by the component (valid while it lives).
  ProvidedServiceEntry* provided;
  int32_t provided_count;
  ConsumedServiceEntry* consumed;
  int32_t consumed_count;
};
static_assert(offsetof(ComponentInfo, name) == 16);
static_assert(offsetof(ComponentInfo, version_text) == 144);
static_assert(offsetof(ComponentInfo, version) == 208);
static_assert(offsetof(ComponentInfo, description) == 224);
static_assert(offsetof(ComponentInfo, support_listener) == 484);
static_assert(offsetof(ComponentInfo, provided) == 496);
static_assert(offsetof(ComponentInfo, provided_count) == 504);
static_assert(offsetof(ComponentInfo, consumed) == 512);
static_assert(offsetof(ComponentInfo, consumed_count) == 520);
static_assert(sizeof(ComponentInfo) == 528);

inline constexpr uint64_t kComponentInfoSize = sizeof(ComponentInfo);

// Allocated and zero-filled by the container and passed with kMsgQueryInfo;
// the component fills `info` and `length` (= sizeof(ComponentInfo)).
struct ComponentInfoQuery {
  uint8_t reserved0[28];
  const ComponentInfo* info;
  uint64_t length;
  uint8_t reserved1[24];
};
static_assert(offsetof(ComponentInfoQuery, info) == 32);
static_assert(offsetof(ComponentInfoQuery, length) == 40);
static_assert(sizeof(ComponentInfoQuery) == 72);

// One row of the container's component table: a copy of the component's
// description and the one reference its creation returned.
struct ComponentEntry {
  ComponentInfo info;
  IkaFilter* filter;
  uint32_t reserved;
};
static_assert(offsetof(ComponentEntry, filter) == sizeof(ComponentInfo));

// The component's answer to kMsgQueryInfo (Send3 form): fills the query.
// Answers E_POINTER for a null query.
inline HRESULT AnswerQueryInfo(uintptr_t p1, const ComponentInfo* info) {
  auto* query = reinterpret_cast<ComponentInfoQuery*>(p1);
  if (!query || !info) return E_POINTER;
  query->info = info;
  query->length = sizeof(ComponentInfo);
  return S_OK;
}

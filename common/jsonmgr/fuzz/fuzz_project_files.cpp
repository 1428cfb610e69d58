// Project files and component descriptions (JSON): read by the project reader and by
// the description reader, whose fields, service records and sessions are then walked
// as the container walks them; and the key paths of the document reader.
#include <cstdint>
#include <string_view>

#include "common/jsonmgr/JsonFltInfoMgr.h"
#include "common/jsonmgr/JsonProjInfoMgr.h"
#include "platform/win/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (trace::SetLevel(trace::kOff), true);
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t sum = 0;

  CJsonProjInfoMgr project;
  if (project.Parse(text) == 1) {
    for (int field = 0; field <= 9; ++field)
      if (const char16_t* t = project.GetField(field)) sum += t[0];
    for (const auto& name : project.Filters()) sum += name.size();
    for (const auto& session : project.Connections())
      for (const auto& c : session.connections) sum += c.provider[0] + c.consumer[0] + c.services[0];
  }
  CJsonProjInfoMgr header;
  header.SetHeaderOnly(true);
  header.Parse(text);

  CJsonFltInfoMgr description;
  if (description.Parse(text) == 1) {
    uint64_t length = 0;
    const ComponentInfo* info = description.GetInfoBlock(&length);
    for (int32_t i = 0; i < info->provided_count; ++i)
      for (char16_t* part : info->provided[i].id.parts) sum += part ? part[0] : 0;
    for (int32_t i = 0; i < info->consumed_count; ++i) sum += info->consumed[i].id[0];
    description.HasProvidedService(u"contain.trelo...1");
  }

  CJsonMgr doc;
  if (doc.Parse(text) == 1) {
    for (const char16_t* path : {u"filters", u"filter_connection/0", u"a/b/c/d/e/f/g/h/i/j", u"a/b/c/d/e/f/g/h/i/j/k"}) {
      doc.SelectPath(path);
      sum += doc.GetInt(u"session_id", 0) + doc.GetBool(u"x", 0) + doc.GetString(u"id", u"").size();
      sum += doc.HasMember(u"connection");
    }
  }
  return sum == 0xFFFFFFFF;
}

// What a sender on the network puts into a push, as it sends it: a request line, header
// lines and perhaps a body. The engine's own split of the request is stood in for by the
// smallest one here; from the request information on, the server's code takes it: the
// path decoded (refused with a control character), the record a handler gets (head,
// query or body), and the event query as the listener parses it.
#include <civetweb.h>

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/AppServerApi.h"
#include "appserver/AppServerManager.h"
#include "appserver/CameraHttpListener.h"
#include "platform/gui/text.h"

namespace {

// One line without its CR LF (or bare LF); the rest after it. False without a line end.
bool TakeLine(std::string_view* rest, std::string_view* line) {
  const size_t lf = rest->find('\n');
  if (lf == std::string_view::npos) return false;
  *line = rest->substr(0, lf);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  rest->remove_prefix(lf + 1);
  return true;
}

void CheckField(const char16_t* field, size_t capacity) {
  if (text::U16Length(field, capacity) >= capacity) __builtin_trap();  // no terminator left
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view line;
  if (!TakeLine(&rest, &line)) return 0;
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return 0;
  const size_t sp2 = line.find(' ', sp1 + 1);
  // Owned copies: the engine hands out NUL-ended strings, and a NUL within a field ends it there too.
  const std::string method(line.substr(0, sp1));
  const std::string target(line.substr(sp1 + 1, sp2 == std::string_view::npos ? sp2 : sp2 - sp1 - 1));
  const size_t mark = target.find('?');
  const std::string localUri = target.substr(0, mark);
  const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);

  std::vector<std::string> names, values;
  while (TakeLine(&rest, &line) && !line.empty() && names.size() < MG_MAX_HEADERS) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return 0;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    names.emplace_back(line.substr(0, colon));
    values.emplace_back(value);
  }
  mg_request_info ri{};
  for (size_t i = 0; i < names.size(); ++i) ri.http_headers[i] = mg_header{names[i].c_str(), values[i].c_str()};
  ri.num_headers = static_cast<int>(names.size());
  ri.request_method = method.c_str();
  ri.local_uri = localUri.c_str();
  ri.query_string = mark == std::string::npos ? nullptr : query.c_str();
  std::snprintf(ri.remote_addr, sizeof ri.remote_addr, "192.0.2.10");

  std::string path;
  if (DecodeRequestPath(ri.local_uri, &path)) {
    for (char c : path)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    if (path.size() > localUri.size()) __builtin_trap();
  }

  // As the server fills the record for a GET (the query) or a POST (the body read).
  static HttpRequestRecord rec;
  std::string_view content;
  if (strcasecmp(ri.request_method, "GET") == 0 && ri.query_string)
    content = ri.query_string;
  else if (strcasecmp(ri.request_method, "POST") == 0)
    content = rest.substr(0, kRequestBodyBytes);
  FillRequestRecord(&ri, content, &rec);
  CheckField(rec.head.method, 32);
  CheckField(rec.head.host, 128);
  CheckField(rec.head.uri, 128);
  CheckField(rec.content, kRequestContentChars);
  if (rec.contentLength < 0 || rec.contentLength >= kRequestContentChars) __builtin_trap();

  const CameraEventQuery q = ParseCameraEventQuery(rec.content, rec.contentLength);
  for (int32_t state : {q.md, q.ad, q.td, q.di})
    if (state < 0 || state > 2) __builtin_trap();
  if (q.detectorKeys < 0 || (q.detectorKeys == 0 && (q.md || q.ad || q.td || q.di))) __builtin_trap();
  return 0;
}

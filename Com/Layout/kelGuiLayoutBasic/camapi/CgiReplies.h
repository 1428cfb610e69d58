// Readers of the CGI camera family's replies: the stream options of the capability
// document and the "key=value<br>" runs of qvini.htm. Both replies are outside input.
#pragma once
#include <string>
#include <string_view>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "platform/com/com.h"

namespace camapi {
// The option lists of both streams from the capability document (YAML). 0; kErrBadReply for an HTML page or a document
// without streams; TYPE_E_UNSUPFORMAT when a stream lacks one of its option lists.
HRESULT ReadCapabilityStreams(std::string_view reply, GmStreamSettingsRecord streams[2]);
// The current values of both streams from a qvini.htm reply, picked from the option
// lists ReadCapabilityStreams filled.
void ReadStreamValues(std::string_view reply, GmStreamSettingsRecord streams[2]);
// The value of "key" (with its '=') that stands at the start of the text or after a
// line break or blank; it runs to the end of its line.
bool FindCgiValue(std::string_view text, std::string_view key, std::string* out);
// The text with every "<br>" turned into a line break.
std::string CgiLines(std::string_view reply);
}  // namespace camapi

// Readers of the CGI camera family's replies: the stream options of the capability
// document and the "key=value<br>" runs of qvini.htm. Both replies are outside input.
// A stream's members are declared once, in CgiStreamFields(): the query that asks their
// values, the reading of the answer, the option lists and the query that writes them
// all come from that table.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraCapabilities.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "platform/com/com.h"

namespace camapi {
// How a stream member's value in a qvini.htm answer reads.
enum class CgiKind : uint8_t {
  RateControl,    // 2 is "CBR", anything else "VBR"; the options are those two
  Choice,         // the index of an option of the capability document's list
  Bitrate,        // kbit/s, kept as the text the pages show
  StreamAddress,  // the text from its "rtsp" on (any case), when it fits the record
};

// Which rate control a member is written under: the quality belongs to VBR, the bit rate to CBR.
enum class CgiWrittenUnder : uint8_t { AnyRate, Vbr, Cbr };

// One member of a CGI stream: its key is the stem and the stream's number ("videores1").
struct CgiStreamField {
  const char* stem;
  CgiKind kind;
  StreamOption GmStreamSettingsRecord::*option;  // null for the stream address
  OptionMap StreamCapabilities::*choices;        // the capability document's list; null when none
  int8_t writtenAt;                              // its place in the write query; -1 never written
  CgiWrittenUnder under;
};
// The members in the order qvini.htm is asked for them.
std::span<const CgiStreamField> CgiStreamFields();
// The query that asks both streams' members: "ratecontrol1&streamcodec1&...&streamname2".
std::string CgiStreamQuery();
// The vb.htm query that writes stream n's (1 or 2) members: an option by its index in its
// list (0 when it is not there), the rate control as 2 for CBR (the first of its options)
// and 1 otherwise, the bit rate in kbit/s; the quality only under VBR, the bit rate only
// under CBR. "streamcodec1=1&videores1=1&framerate1=2&ratecontrol1=2&bitrate1=1536".
std::string CgiStreamWriteQuery(const GmStreamSettingsRecord& stream, int n);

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

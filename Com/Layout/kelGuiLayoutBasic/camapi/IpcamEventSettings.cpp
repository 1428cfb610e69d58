#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {
std::mutex g_runningLock;
std::condition_variable g_runningDone;
int g_running = 0;

// The integer after "RecordingState": up to the next comma; 0 when the key or the comma is missing.
int32_t FirstRecordingState(const std::u16string& schedule) {
  static constexpr std::u16string_view key = u"\"RecordingState\":";
  size_t at = schedule.find(key);
  if (at == std::u16string::npos) return 0;
  size_t start = at + key.size();
  size_t comma = schedule.find(u',', start);
  if (comma == std::u16string::npos) return 0;
  std::string number = text::Utf16ToUtf8(schedule.substr(start, comma - start));
  return static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
}

// What the camera must push for a channel's schedule text: the recording states of all its
// weekly schedules together. Reading only the first would drop the detectors whenever the
// week starts with a continuous window. A text that is not a schedule record is read for its
// first state.
int32_t RecordingState(const std::u16string& schedule) {
  const std::string utf8 = text::Utf16ToUtf8(schedule);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors) || !root.isObject() ||
      !root.isMember("WeeklyScheduleList"))
    return FirstRecordingState(schedule);
  const Json::Value& list = root["WeeklyScheduleList"];
  if (!list.isArray()) return 0;
  uint32_t state = 0;
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    // A schedule without a state records continuously, as stream control reads it.
    if (!item.isMember("RecordingState")) state |= 0x02;
    else if (item["RecordingState"].isUInt()) state |= item["RecordingState"].asUInt();
  }
  return static_cast<int32_t>(state & 0x7FFFFFFF);
}
}  // namespace

bool CHttpIpcamEventSettings::OnQueryRow(const CameraEventViewRow& row, CameraEventRow* out) {
  *out = CameraEventRow{};
  if (row.iInd.value_or(-1) <= 0) return false;
  if (!row.sIp || row.sIp->empty() || !row.sPort || row.sPort->empty()) return false;
  if (!row.sLoginAcct || row.sLoginAcct->empty() || !row.sLoginPwd || row.sLoginPwd->empty()) return false;
  if (row.iIndHttpApiType.value_or(kFamilyUnknown) <= kFamilyUnknown) return false;
  if (!row.ScheduleString || row.ScheduleString->empty()) return false;
  int32_t state = RecordingState(*row.ScheduleString);
  if (state <= 0) return false;
  out->device = static_cast<int32_t>(*row.iInd);
  out->channel = static_cast<int32_t>(row.iChlId.value_or(0));
  out->login.host = *row.sIp;
  out->login.port = static_cast<int32_t>(std::strtol(text::Utf16ToUtf8(*row.sPort).c_str(), nullptr, 10));
  out->login.user = *row.sLoginAcct;
  out->login.password = *row.sLoginPwd;
  out->login.family = static_cast<int32_t>(*row.iIndHttpApiType);
  out->md = (state >> 2) & 1;
  out->ad = (state >> 3) & 1;
  out->td = (state >> 4) & 1;
  out->di = (state >> 5) & 1;
  return true;
}

void CHttpIpcamEventSettings::Start(ICameraEventContext* context) {
  auto* push = new CHttpIpcamEventSettings(context);
  {
    std::lock_guard lock(g_runningLock);
    ++g_running;
  }
  std::thread([push] {
    push->Run();
    delete push;
    std::lock_guard lock(g_runningLock);
    --g_running;
    g_runningDone.notify_all();
  }).detach();
}

bool CHttpIpcamEventSettings::WaitAll(int32_t timeoutMs) {
  std::unique_lock lock(g_runningLock);
  return g_runningDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}

void CHttpIpcamEventSettings::Run() {
  if (!context_) return;
  context_->ReadCameraEventRows([this](const CameraEventViewRow& row) {
    CameraEventRow kept;
    if (OnQueryRow(row, &kept)) rows_.push_back(kept);
  });
  if (rows_.empty()) return;
  int32_t webPort = context_->WebServerPort();
  std::vector<uint32_t> local;
  if (!camapi::LocalIPv4Addresses(&local)) local.clear();
  // A facade of its own: the user-interface thread's camera objects are not shared
  // with this thread.
  CameraHttpApiFacade facade;
  for (CameraEventRow& row : rows_) {
    std::u16string address = camapi::ChooseLocalAddress(row.login.host, local);
    if (address.empty()) continue;
    EventPushTarget target;
    target.enable = 1;
    target.channel = row.channel;
    text::CopyToField(target.ip, address);
    target.port = webPort;
    target.md = row.md;
    target.ad = row.ad;
    target.td = row.td;
    target.di = row.di;
    HRESULT hr = facade.SetTreloEventDetectors(row.login, &target);
    TRELO_TRACE(trace::kInfo, "event settings of device %d: %d", row.device, static_cast<int>(hr));
  }
  for (CameraEventRow& row : rows_) std::fill(row.login.password.begin(), row.login.password.end(), u'\0');
}

namespace camapi {
bool LocalIPv4Addresses(std::vector<uint32_t>* out) {
  out->clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (address != 0) out->push_back(address);
  }
  freeifaddrs(list);
  return !out->empty();
}

std::u16string ChooseLocalAddress(std::u16string_view camera, const std::vector<uint32_t>& local) {
  if (camera.size() > 31) return {};
  std::string text = text::Utf16ToUtf8(camera);
  int parts[4];
  int dots = 0;
  for (char c : text) dots += c == '.';
  char tail = 0;
  if (dots != 3 || std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
    return {};
  uint8_t octets[4];
  for (int i = 0; i < 4; ++i) octets[i] = static_cast<uint8_t>(parts[i]);
  std::vector<int> points(local.size(), 0);
  std::vector<bool> open(local.size(), true);
  for (int position = 0; position < 4; ++position) {
    for (size_t i = 0; i < local.size(); ++i) {
      if (!open[i]) continue;
      uint8_t mine = static_cast<uint8_t>(local[i] >> (24 - 8 * position));
      if ((local[i] >> 24) == 127) {
        open[i] = false;
      } else if (mine == octets[position]) {
        ++points[i];
      } else {
        open[i] = false;
      }
    }
  }
  int best = -1;
  for (size_t i = 0; i < local.size(); ++i)
    if (points[i] > 0 && (best < 0 || points[i] > points[best])) best = static_cast<int>(i);
  if (best < 0) return {};
  uint32_t a = local[best];
  return text::Utf8ToUtf16(std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
}
}  // namespace camapi

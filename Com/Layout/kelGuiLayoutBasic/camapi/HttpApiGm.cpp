#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "common/jsonmgr/JsonMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/UrlParts.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

using namespace camapi;

namespace {
std::string Narrow(CamText s) { return text::Utf16ToUtf8(s ? s : u""); }

const char16_t kJsonHeaderFormat[] = u"Content-Type: json\r\nContent-Length: ";

std::u16string JsonHeader(size_t length) {
  return std::u16string(kJsonHeaderFormat) + text::Utf8ToUtf16(std::to_string(length)) + u"\r\n";
}
}  // namespace

std::string GmLoginBody(const CameraLogin& camera) { return LoginBody(camera); }

// The login's verdicts are no settings: they are compared here, not read through a table.
HRESULT CheckLoginResult(std::string_view reply) {
  CJsonMgr doc;
  if (!LoadReply(&doc, reply) || !doc.Root().isObject()) return kErrBadReply;
  if (!doc.HasMember(u"LoginResult")) return kErrBadReply;
  const Json::Value& v = doc.Root()["LoginResult"];
  return v.isString() && v.asString() == "OK" ? 0 : E_FAIL;
}

HRESULT CheckLoginNotError(std::string_view reply) {
  CJsonMgr doc;
  if (!LoadReply(&doc, reply) || !doc.Root().isObject() || !doc.HasMember(u"LoginResult")) return DISP_E_UNKNOWNNAME;
  const Json::Value& v = doc.Root()["LoginResult"];
  return v.isString() && v.asString() == "ERROR" ? DISP_E_UNKNOWNNAME : 0;
}

CHttpApi_GM::CHttpApi_GM(int32_t family) : CHttpApiBase(family) {
  auxBuffer_.Reserve(10272);
  lastReply_.Reserve(20512);
  ParseVersion(u"1.1.68", &minimumApi_);
}

CHttpApi_GM::~CHttpApi_GM() = default;

void CHttpApi_GM::OnReply(const char* text, uint32_t length) {
  if (!encrypted_) {
    lastReply_.Append(text, length);
    return;
  }
  std::string plain = DecodeReplyBody(std::string_view(text, length));
  if (!plain.empty()) lastReply_.Append(plain);
}

HRESULT CHttpApi_GM::GmLogin(const CameraLogin& camera) {
  std::string body = GmLoginBody(camera);
  std::string wire = body;
  int32_t port = camera.port;
  if (encrypted_) {
    port = kJsonPort;
    auto encoded = EncodeRequestBody(body);
    OPENSSL_cleanse(body.data(), body.size());
    // Credentials never go out in clear: without a cipher there is no login.
    if (!encoded) return E_FAIL;
    wire = std::move(*encoded);
    SetHeaderText(JsonHeader(wire.size()));
  }
  if (HRESULT hr = OpenConnection(camera.host.c_str(), port, encrypted_ ? 0 : 1, nullptr, nullptr, kLoginTimeoutMs))
    return hr;
  lastReply_.Clear();
  return SendHttpRequest(u"/json/Login", nullptr, wire.c_str());
}

HRESULT CHttpApi_GM::LoginChecked(const CameraLogin& camera) {
  if (HRESULT hr = GmLogin(camera)) return hr;
  return CheckLoginResult(Reply());
}

HRESULT CHttpApi_GM::GetDocument(const char16_t* path) {
  lastReply_.Clear();
  return SendHttpRequest(path, nullptr, nullptr);
}

HRESULT CHttpApi_GM::PostBody(const char16_t* path, const std::string& body) {
  std::string wire = body;
  if (encrypted_) {
    auto encoded = EncodeRequestBody(body);
    if (!encoded) return E_FAIL;
    wire = std::move(*encoded);
    SetHeaderText(JsonHeader(wire.size()));
  }
  lastReply_.Clear();
  return SendHttpRequest(path, nullptr, wire.c_str());
}

HRESULT CHttpApi_GM::TryLogin(const CameraLogin& camera) {
  if (HRESULT hr = GmLogin(camera)) return hr == kErrNotAuthenticated ? kErrLoginRefused : hr;
  CloseConnection();
  const HRESULT hr = CheckLoginResult(Reply());
  return hr == E_FAIL ? kErrLoginRefused : hr;
}

HRESULT CHttpApi_GM::SendRequest(const CameraLogin& camera, CamText path, CamText body, int32_t) {
  if (!path) return kErrBadArgument;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (!body) return GetDocument(path);
  return PostBody(path, Narrow(body));
}

HRESULT CHttpApi_GM::SetRequest(const CameraLogin& camera, const char16_t* path, const std::string& body) {
  std::u16string wide = text::Utf8ToUtf16(body);
  if (HRESULT hr = SendRequest(camera, path, wide.c_str(), 0)) return hr;
  return HasQuotedOk(Reply()) ? 0 : E_FAIL;
}

HRESULT CHttpApi_GM::GetEventDetectorsCapability(const CameraLogin& camera, EventDetectorsCapability* out) {
  if (!out) return kErrBadArgument;
  *out = EventDetectorsCapability{};
  if (HRESULT hr = GmLogin(camera)) return hr;
  if (CheckLoginResult(Reply()) != 0) return kErrLoginNotOk;
  if (HRESULT hr = GetDocument(u"/json/GetEventDetectorsCapability")) return hr;
  return ParseEventDetectorsCapability(Reply(), out);
}

HRESULT CHttpApi_GM::SetTreloEventDetectors(const CameraLogin& camera, const EventPushTarget* t) {
  if (!t) return kErrBadArgument;
  return SetRequest(camera, u"/json/SetTreloEventDetectors", EventPushBody(*t));
}

HRESULT CHttpApi_GM::GetSysTimeSetting(const CameraLogin& camera, SysTimeSettingsRecord* out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = GetDocument(u"/json/GetSysTimeSetting")) return hr;
  return ParseSysTimeSetting(Reply(), out);
}

HRESULT CHttpApi_GM::GetFirmwareReleaseInfo(const CameraLogin& camera, FirmwareReleaseInfo* out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = GetDocument(u"/json/GetFirmwareReleaseInfo")) return hr;
  return ParseFirmwareReleaseInfo(Reply(), out);
}

HRESULT CHttpApi_GM::GetCameraDefaultSettings(const CameraLogin& camera, ImageSettings* out) {
  if (!out) return E_INVALIDARG;
  if (HRESULT hr = GmLogin(camera)) return hr;
  if (HRESULT hr = CheckLoginNotError(Reply())) return hr;
  if (HRESULT hr = GetDocument(u"/json/GetCameraDefaultSettings")) return hr;
  return ParseCameraSettings(Reply(), out, false);
}

HRESULT CHttpApi_GM::GetAdvancedDefaultSettings(const CameraLogin& camera, ExposureSettings* out) {
  if (!out) return E_INVALIDARG;
  if (HRESULT hr = GmLogin(camera)) return hr;
  if (HRESULT hr = CheckLoginNotError(Reply())) return hr;
  if (HRESULT hr = GetDocument(u"/json/GetAdvancedDefaultSettings")) return hr;
  return ParseAdvancedSettings(Reply(), u"GetAdvancedDefaultSettingsResult", out);
}

HRESULT CHttpApi_GM::GetAudioStreamSettings(const CameraLogin& camera, AudioStreamSettings* out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = GetDocument(u"/json/GetAudioStreamSettings")) return hr;
  return ParseAudioStreamSettings(Reply(), u"GetAudioStreamSettingsResult", out);
}

HRESULT CHttpApi_GM::GetAudioStreamDefaultSettings(const CameraLogin& camera, AudioStreamSettings* out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = GetDocument(u"/json/GetAudioStreamDefaultSettings")) return hr;
  return ParseAudioStreamSettings(Reply(), u"GetAudioStreamDefaultSettingsResult", out);
}

HRESULT CHttpApi_GM::Testing(const CameraLogin& camera, const char16_t* path, const char16_t* resultKey, CamText body,
                             bool samba) {
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = PostBody(path, Narrow(body))) return hr;
  // The test's verdicts are no settings: compared here, not read through a table.
  CJsonMgr doc;
  if (!LoadReply(&doc, Reply()) || !doc.HasMember(resultKey)) return kErrBadReply;
  if (doc.GetString(resultKey, u"") != u"OK") return E_FAIL;
  if (!samba) return 0;
  if (!doc.HasMember(u"FolderSizeResult")) return kErrBadReply;
  return doc.GetString(u"FolderSizeResult", u"") == u"OK" ? 0 : 1;
}

HRESULT CHttpApi_GM::GetSambaTesting(const CameraLogin& camera, CamText body) {
  return Testing(camera, u"/json/GetSambaTesting", u"GetSambaTestingResult", body, true);
}
HRESULT CHttpApi_GM::GetFtpTesting(const CameraLogin& camera, CamText body) {
  return Testing(camera, u"/json/GetFtpTesting", u"GetFtpTestingResult", body, false);
}
HRESULT CHttpApi_GM::GetSMTPTesting(const CameraLogin& camera, CamText body) {
  return Testing(camera, u"/json/GetSMTPTesting", u"GetSMTPTestingResult", body, false);
}

namespace {
// Firmware and configuration go only to and from the camera itself: an address on
// any other host is refused, so a camera cannot make the client send a file, or
// fetch one, elsewhere on the operator's network.
bool TransferStaysOnCamera(const UrlParts& url, const std::u16string& cameraHost, const std::string& connectedAddress) {
  if (IsCameraOwnAddress(url.host, text::Utf16ToUtf8(cameraHost), connectedAddress)) return true;
  TRELO_TRACE(trace::kWarn, "camera %s named a transfer address on another host (%s): refused",
              text::Utf16ToUtf8(cameraHost).c_str(), url.host.c_str());
  return false;
}

// The file name part of a local path: after the last separator; empty when there is none.
std::string FileNameOf(CamText localFile) {
  std::string path = Narrow(localFile);
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(sep + 1);
}
}  // namespace

HRESULT CHttpApi_GM::Upload(const CameraLogin& camera, CamText localFile, bool firmware) {
  if (!localFile) return E_POINTER;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = GetDocument(firmware ? u"/json/GetFwUpgradeURL" : u"/json/GetConfigUpgradeURL")) return hr;
  UrlParts url;
  bool haveUrl = firmware ? ParseTransferAddress(Reply(), u"GetFwUpgradeURLResult", u"GetFwUpgradeUrl", &url)
                          : ParseTransferAddress(Reply(), u"GetConfigUpgradeURLResult", u"ConfigUpgradeURL", &url);
  std::string fileName = FileNameOf(localFile);
  if (fileName.empty()) return 3;
  if (!haveUrl) return E_FAIL;
  if (!TransferStaysOnCamera(url, camera.host, PeerAddress())) return E_FAIL;
  std::vector<uint8_t> body;
  if (HRESULT hr = BuildMultipartBody(localFile, firmware ? "tlupgrade2" : "tlcon2", fileName, &body)) return hr;
  std::u16string uploadHost = text::Utf8ToUtf16(url.host);
  if (HRESULT hr = OpenConnection(uploadHost.c_str(), url.port, 0, u"", u"", kTransferTimeoutMs)) return hr;
  std::u16string path = text::Utf8ToUtf16(url.path);
  if (HRESULT hr = PostStream(path.c_str(), nullptr, body.data(), static_cast<uint32_t>(body.size()))) return hr;
  // The camera answers with a page that writes its verdict; no such page is no success.
  return ParseUploadVerdict(Reply(), firmware);
}

HRESULT CHttpApi_GM::GetFwUpgradeURL(const CameraLogin& camera, CamText localFile) {
  return Upload(camera, localFile, true);
}

HRESULT CHttpApi_GM::GetConfigUpgradeURL(const CameraLogin& camera, CamText localFile) {
  return Upload(camera, localFile, false);
}

HRESULT CHttpApi_GM::DownloadDeviceConfigFile(const CameraLogin& camera, CamText localFile) {
  if (!localFile) return E_POINTER;
  if (HRESULT hr = LoginChecked(camera)) return hr;
  if (HRESULT hr = GetDocument(u"/json/DownloadDeviceConfigFile")) return hr;
  UrlParts url;
  if (!ParseTransferAddress(Reply(), u"DownloadDeviceConfigFileResult", u"ConfigFilePath", &url)) return E_FAIL;
  if (!TransferStaysOnCamera(url, camera.host, PeerAddress())) return E_FAIL;
  // Written beside the target and renamed over it, so a failed download leaves the old file.
  std::string target = Narrow(localFile);
  std::string part = target + ".part";
  int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return HRESULT_FROM_WIN32(errno == ENOENT ? 3 : 5);
  std::u16string downloadHost = text::Utf8ToUtf16(url.host), path = text::Utf8ToUtf16(url.path);
  HRESULT hr = OpenConnection(downloadHost.c_str(), url.port, 0, u"", u"", kTransferTimeoutMs);
  if (hr == 0) hr = GetToFile(path.c_str(), nullptr, fd);
  if (hr == 0 && ::fsync(fd) != 0) hr = kErrWriteFault;
  if (::close(fd) != 0 && hr == 0) hr = kErrWriteFault;
  if (hr == 0 && std::rename(part.c_str(), target.c_str()) != 0) hr = kErrWriteFault;
  if (hr != 0) ::unlink(part.c_str());
  return hr;
}

HRESULT CHttpApi_GM::SetFishEyeDisplayMode(const CameraLogin& camera, int32_t mode) {
  if (static_cast<uint32_t>(mode) > 4) return kErrBadArgument;
  return SetRequest(camera, u"/json/SetFishEyeDisplayMode", FishEyeModeBody(mode));
}

HRESULT CHttpApi_GM::SetFishEyePanelSelect(const CameraLogin& camera, int32_t panel) {
  if (static_cast<uint32_t>(panel) > 4) return kErrBadArgument;
  return SetRequest(camera, u"/json/SetFishEyePanelSelect", FishEyeSelectBody(panel));
}

// The pages always pass 1 for enable; the cameras take only an enabled panel.
HRESULT CHttpApi_GM::SetFishEyePanelSetting(const CameraLogin& camera, int32_t panelId, int32_t, int32_t startX,
                                            int32_t startY, int32_t width, int32_t height) {
  return SetRequest(camera, u"/json/SetFishEyePanelSetting",
                    FishEyePanelSettingBody({.panelId = panelId, .x = startX, .y = startY, .width = width, .height = height}));
}

HRESULT CHttpApi_GM::SetFishEyePanelShift(const CameraLogin& camera, int32_t panelId, int32_t, int32_t shiftX,
                                          int32_t shiftY, int32_t width, int32_t height) {
  return SetRequest(camera, u"/json/SetFishEyePanelShift",
                    FishEyePanelShiftBody({.panelId = panelId, .x = shiftX, .y = shiftY, .width = width, .height = height}));
}

// ---------------------------------------------------------------- settings reads

HRESULT CHttpApi_GM::ReadCameraSettings(const CameraLogin& camera, CCameraSettingBase* settings) {
  auto* gm = dynamic_cast<CCameraSetting_GM*>(settings);
  if (!gm) return E_INVALIDARG;
  CameraSettingsRecord& rec = gm->rec;
  rec.valid = 0;
  streamTable_ = rec.streams;
  if (HRESULT hr = GmLogin(camera)) return hr == kErrNotAuthenticated ? DISP_E_UNKNOWNNAME : hr;
  HRESULT loginResult = ParseLoginReply(Reply(), &rec.info, minimumApi_);
  if (loginResult != 0 && loginResult != kErrNotOk) return loginResult;

  // A reply that is no JSON document at all (not Base64, not the cipher, not JSON) holds none
  // of the camera's settings: the read ends there rather than go on with values the camera
  // never gave. A document that lacks members is read as far as it goes.
  auto get = [&](const char16_t* path) -> HRESULT {
    if (HRESULT hr = GetDocument(path)) return hr;
    CJsonMgr doc;
    return LoadReply(&doc, Reply()) && doc.Root().isObject() ? 0 : kErrBadReply;
  };
#define TRELO_GET(path) \
  if (HRESULT hr = get(path)) return hr
  TRELO_GET(u"/json/GetAdvancedCapability");
  ParseAdvancedCapability(Reply(), &rec);
  TRELO_GET(u"/json/GetIPCameraCapability");
  ParseIPCameraCapability(Reply(), &rec.info);
  if (rec.info.audioMode != 0) {
    TRELO_GET(u"/json/GetAudioStreamSettings");
    ParseAudioStreamSettings(Reply(), u"GetAudioStreamSettingsResult", &rec.audio);
    TRELO_GET(u"/json/GetAudioStreamDefaultSettings");
    ParseAudioStreamSettings(Reply(), u"GetAudioStreamDefaultSettingsResult", &rec.audioDefault);
    TRELO_GET(u"/json/GetAudioStreamCapability");
    ParseAudioCapability(Reply(), &rec.audioCaps);
  }
  TRELO_GET(u"/json/GetVideoStreamsCapability");
  ParseVideoStreamsCapability(Reply(), streamTable_);
  TRELO_GET(u"/json/GetVideoStreamSettings");
  ParseVideoStreamSettings(Reply(), streamTable_);
  TRELO_GET(u"/json/GetCameraSettings");
  ParseCameraSettings(Reply(), &rec.image, true);
  TRELO_GET(u"/json/GetAdvancedSettings");
  ParseAdvancedSettings(Reply(), u"GetAdvancedSettingsResult", &rec.exposure);
  TRELO_GET(u"/json/GetEventDetectorsCapability");
  ParseEventDetectorsCapability(Reply(), &rec.eventCaps);
  TRELO_GET(u"/json/GetOSDSettings");
  ParseOsdSettings(Reply(), &rec.osd);
  TRELO_GET(u"/json/GetMotionDetectionSettings");
  ParseMotionSettings(Reply(), &rec.motion);
  TRELO_GET(u"/json/GetPrivacyMaskSettings");
  ParsePrivacyMaskSettings(Reply(), &rec.privacy);
  TRELO_GET(u"/json/Get3DNRSettings");
  Parse3DNRSettings(Reply(), &rec);
  TRELO_GET(u"/json/GetAudioStreamSettings");
  ParseAudioStreamSettingsLong(Reply(), &rec.audioLong);
  TRELO_GET(u"/json/GetTamperingDetectionSettings");
  ParseTamperingSettings(Reply(), &rec.tampering);
  TRELO_GET(u"/json/GetEventActionSettings");
  ParseEventActionSettings(Reply(), &rec.eventAction);
  TRELO_GET(u"/json/GetTimeZoneCapability");
  ParseTimeZones(Reply(), &rec.timeZones);
  TRELO_GET(u"/json/GetSysTimeSetting");
  ParseSysTimeSetting(Reply(), &rec.sysTime);
  TRELO_GET(u"/json/GetSMTPSettings");
  ParseSmtpSettings(Reply(), &rec.smtp);
  TRELO_GET(u"/json/GetFtpSettings");
  ParseFtpSettings(Reply(), &rec.ftp);
  TRELO_GET(u"/json/GetSambaSettings");
  ParseSambaSettings(Reply(), &rec.samba);
  TRELO_GET(u"/json/GetNFSSettings");
  ParseNfsSettings(Reply(), &rec.nfs);
  TRELO_GET(u"/json/GetProfileList");
  ParseProfileList(Reply(), &rec);
  if (rec.info.fishEye) {
    TRELO_GET(u"/json/GetFishEyeLayoutSettings");
    if (HRESULT hr = ParseFishEyeLayout(Reply(), &rec.fishEye)) return hr;
    if (rec.fishEye.displayMode == 0) {
      if (HRESULT hr = SetFishEyeDisplayMode(camera, 4)) return hr;
      TRELO_GET(u"/json/GetFishEyeLayoutSettings");
      if (HRESULT hr = ParseFishEyeLayout(Reply(), &rec.fishEye)) return hr;
    }
    TRELO_GET(u"/json/GetPrivacyMaskMaxSize");
    if (HRESULT hr = ParsePrivacyMaskMaxSize(Reply(), &rec)) return hr;
  } else {
    rec.privacyMaxWidth = rec.privacyMaxHeight = 0;
  }
#undef TRELO_GET
  rec.valid = 1;
  return loginResult;
}

namespace {
// The client of one asynchronous read: replies decoded into a text.
class GmReaderClient : public CHttpClientApiBaseEx {
 public:
  void OnReply(const char* text, uint32_t length) override {
    plain = DecodeReplyBody(std::string_view(text, length));
  }
  HRESULT Get(const char16_t* path) {
    plain.clear();
    return SendHttpRequest(path, nullptr, nullptr);
  }
  std::string plain;
};

// What the asynchronous reads share about one camera (host, port and credentials):
// the two stream documents once a read of them went through. Readers of one camera
// run one after the other; a failed read leaves nothing behind, so the next one asks
// the camera again, and so does one after the documents' lifetime (an operator may
// have changed the camera's streams since) or one that wants newer documents (a camera
// that died since must not look alive).
struct CameraReadEntry {
  std::mutex lock;
  bool done = false;
  std::chrono::steady_clock::time_point readAt;
  std::string capability, settings;
};

std::atomic<int64_t> g_cacheLifetimeMs{10000};

std::mutex g_cacheLock;
std::map<std::string, std::shared_ptr<CameraReadEntry>>& Cache() {
  static auto* cache = new std::map<std::string, std::shared_ptr<CameraReadEntry>>;
  return *cache;
}

std::string CacheKey(const CameraLogin& camera) {
  // The password enters the key only as a digest: the cache never holds it in clear.
  std::string pw = text::Utf16ToUtf8(camera.password);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(pw.data()), pw.size(), digest);
  OPENSSL_cleanse(pw.data(), pw.size());
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return text::Utf16ToUtf8(camera.host) + ":" + std::to_string(camera.port) + "/" + text::Utf16ToUtf8(camera.user) +
         "/" + hex;
}

HRESULT ReadStreamsFromCamera(const CameraLogin& camera, GmStreamSettingsRecord streams[2], CameraReadEntry* entry) {
  GmReaderClient client;
  std::string body = GmLoginBody(camera);
  auto wire = EncodeRequestBody(body);
  OPENSSL_cleanse(body.data(), body.size());
  if (!wire) return E_FAIL;
  if (HRESULT hr = client.OpenConnection(camera.host.c_str(), CHttpApi_GM::kJsonPort, 0, camera.user.c_str(),
                                         camera.password.c_str(), CHttpApi_GM::kAsyncTimeoutMs))
    return hr;
  client.SetHeaderText(JsonHeader(wire->size()));
  if (HRESULT hr = client.SendHttpRequest(u"/json/Login", nullptr, wire->c_str())) return hr;
  if (HRESULT hr = CheckLoginResult(client.plain)) return hr;
  if (HRESULT hr = client.Get(u"/json/GetVideoStreamsCapability")) return hr;
  int elements = 0;
  if (HRESULT hr = ParseVideoStreamsCapability(client.plain, streams, &elements)) return hr;
  if (elements == 0) return kErrEmptyStreamList;
  std::string capability = client.plain;
  if (HRESULT hr = client.Get(u"/json/GetVideoStreamSettings")) return hr;
  if (HRESULT hr = ParseVideoStreamSettings(client.plain, streams)) return hr;
  entry->capability = std::move(capability);
  entry->settings = client.plain;
  entry->done = true;
  entry->readAt = std::chrono::steady_clock::now();
  return 0;
}

void AsyncRead(CameraLogin camera, CCameraSetting_GM* settings, std::atomic<int32_t>* result,
               std::chrono::steady_clock::time_point answeredSince) {
  std::shared_ptr<CameraReadEntry> entry;
  {
    std::lock_guard lock(g_cacheLock);
    auto& slot = Cache()[CacheKey(camera)];
    if (!slot) slot = std::make_shared<CameraReadEntry>();
    entry = slot;
  }
  HRESULT hr;
  {
    std::lock_guard cameraLock(entry->lock);
    settings->rec.valid = 0;
    GmStreamSettingsRecord* streams = settings->rec.streams;
    if (entry->done &&
        (std::chrono::steady_clock::now() - entry->readAt >= std::chrono::milliseconds(g_cacheLifetimeMs.load()) ||
         entry->readAt < answeredSince))
      entry->done = false;
    if (entry->done) {
      int elements = 0;
      hr = ParseVideoStreamsCapability(entry->capability, streams, &elements);
      if (hr == 0 && elements == 0) hr = kErrEmptyStreamList;
      if (hr == 0) hr = ParseVideoStreamSettings(entry->settings, streams);
    } else {
      hr = ReadStreamsFromCamera(camera, streams, entry.get());
    }
    if (hr == 0) settings->rec.valid = 1;
  }
  if (result) result->store(hr);
}
}  // namespace

HRESULT CHttpApi_GM::ReadCameraSettingsAsync(const CameraLogin& camera, CCameraSettingBase* settings,
                                             CameraReadThread* thread, std::atomic<int32_t>* result,
                                             std::chrono::steady_clock::time_point answeredSince) {
  auto* gm = dynamic_cast<CCameraSetting_GM*>(settings);
  if (!gm || !thread) return E_INVALIDARG;
  // The record is copied: the caller's may go away before the thread reads it. The read
  // goes to the family's own port whatever the record names.
  CameraLogin copy = camera;
  copy.port = encrypted_ ? kJsonPort : 9091;
  *thread = std::thread(AsyncRead, std::move(copy), gm, result, answeredSince);
  return 0;
}

void CHttpApi_GM::SetReadCacheLifetime(std::chrono::milliseconds lifetime) {
  g_cacheLifetimeMs.store(lifetime.count());
}

void CHttpApi_GM::ClearReadCache() {
  std::lock_guard lock(g_cacheLock);
  Cache().clear();
}

#include "Com/Layout/kelGuiLayoutBasic/campages/ServerModels.h"

#include <QString>

#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace campages {
namespace {
// A number written in 1..maxDigits digits and nothing else.
std::optional<int64_t> Digits(const std::u16string& text, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int64_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}
}  // namespace

uint32_t Ipv4Problem(const std::u16string& text, std::u16string* normal) {
  std::vector<std::u16string> parts;
  size_t from = 0;
  for (;;) {
    const size_t dot = text.find(u'.', from);
    parts.push_back(text.substr(from, dot == std::u16string::npos ? std::u16string::npos : dot - from));
    if (dot == std::u16string::npos) break;
    from = dot + 1;
  }
  if (parts.size() > 4) return txt::kCamIpInvalid;
  parts.resize(4);
  int64_t value[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    if (parts[i].empty()) continue;
    const std::optional<int64_t> n = Digits(parts[i], 3);
    if (!n) return txt::kCamIpInvalid;
    value[i] = *n;
  }
  if (value[0] < 1 || value[0] > 223) return txt::kCamIpPart1Invalid;
  if (value[1] > 255) return txt::kCamIpPart2Invalid;
  if (value[2] > 255) return txt::kCamIpPart3Invalid;
  if (value[3] < 1 || value[3] > 254) return txt::kCamIpPart4Invalid;
  if (normal)
    *normal = QString("%1.%2.%3.%4").arg(value[0]).arg(value[1]).arg(value[2]).arg(value[3]).toStdU16String();
  return 0;
}

std::optional<int32_t> PortNumber(const std::u16string& text) {
  const std::optional<int64_t> n = Digits(text, 5);
  if (!n || *n < 1 || *n > 65535) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<int32_t> FolderSizeNumber(const std::u16string& text) {
  const std::optional<int64_t> n = Digits(text, 9);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(*n);
}
}  // namespace campages

using campages::FolderSizeNumber;
using campages::Ipv4Problem;
using campages::PortNumber;

namespace {
std::u16string Number(int32_t n) { return QString::number(n).toStdU16String(); }

// What the camera's test showed, in words that name what was tried.
std::function<uint32_t(HRESULT)> TestVerdict(uint32_t passed, uint32_t failed) {
  return [passed, failed](HRESULT hr) { return hr == 0 ? passed : failed; };
}
}  // namespace

// ---------------------------------------------------------------- shared

bool ServerPageModel::Refuse(uint32_t text, Field field) {
  focus_ = field;
  Changed();
  host_.NoticeDialog(text);
  return false;
}

void ServerPageModel::RunTest(Testing testing, std::string body, std::function<uint32_t(HRESULT)> verdict) {
  Ask(
      [testing, body = text::Utf8ToUtf16(body)](CameraHttpApiFacade& f, const CameraLogin& c) {
        return (f.*testing)(c, body.c_str());
      },
      [this, verdict = std::move(verdict)](HRESULT hr, bool) { host_.NoticeDialog(verdict(hr)); });
}

void ServerPageModel::SendSet(std::u16string path, std::string body, std::function<void(CameraSettingsRecord&)> stored,
                              uint32_t saved, uint32_t failed) {
  SendJson(std::move(path), std::move(body), [this, stored = std::move(stored), saved, failed](HRESULT hr, bool current) {
    if (hr == 0) {
      if (CameraSettingsRecord* r = Record()) stored(*r);
      // The form shows what the camera now keeps (a typed password is kept by the camera).
      if (current) OnLoad();
    }
    host_.NoticeDialog(hr == 0 ? saved : failed);
  });
}

// ---------------------------------------------------------------- e-mail

const std::array<EmailModel::Provider, 4> EmailModel::kProviders = {{
    {kNone, u"", u"", nullptr},
    {kTls, u"587", u"smtp.gmail.com", u"gmail"},
    {kSsl, u"465", u"smtp.mail.yahoo.com", u"yahoo"},
    {kTls, u"587", u"smtp.live.com", u"live.com"},
}};

int32_t EmailModel::ProviderOf(const std::u16string& server) {
  const QString lower = QString::fromStdU16String(server).toLower();
  for (size_t i = 1; i < kProviders.size(); ++i)
    if (lower.contains(QString::fromUtf16(kProviders[i].word))) return static_cast<int32_t>(i);
  // The last service also answers to its older name.
  if (lower.contains("hotmail")) return 3;
  return 0;
}

void EmailModel::OnLoad() {
  const SmtpSettings& s = Record()->smtp;
  // A security the list does not have is shown, and sent, as none.
  security = s.authType >= kNone && s.authType <= kTls ? s.authType : kNone;
  server = s.server;
  port = s.port;
  account = s.account;
  sender = s.sender;
  recipient = s.recipient;
  subject = s.subject;
  password.clear();
  passwordKept = !s.password.empty();
  provider = ProviderOf(server);
  Changed();
}

void EmailModel::ChooseProvider(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kProviders.size())) return;
  provider = index;
  security = kProviders[index].security;
  server = kProviders[index].server;
  port = kProviders[index].port;
  Changed();
}

bool EmailModel::Check() {
  if (server.empty()) return Refuse(txt::kCamSmtpServerInvalid, kServerField);
  if (!PortNumber(port)) {
    port.clear();
    return Refuse(txt::kCamPortInvalid, kPortField);
  }
  if (account.empty()) return Refuse(txt::kCamAccountEmpty, kAccountField);
  if (password.empty() && !passwordKept) return Refuse(txt::kCamPasswordEmpty, kPasswordField);
  if (sender.empty()) return Refuse(txt::kCamMailAddressInvalid, kSenderField);
  if (recipient.empty()) return Refuse(txt::kCamMailAddressInvalid, kRecipientField);
  if (subject.empty()) return Refuse(txt::kCamSubjectEmpty, kSubjectField);
  return true;
}

SmtpSettings EmailModel::Form() const {
  return SmtpSettings{security, Number(*PortNumber(port)), server, account, password, sender, recipient, subject};
}

void EmailModel::Test() {
  if (!Loaded() || !Check()) return;
  RunTest(&CameraHttpApiFacade::GetSMTPTesting, camapi::SmtpBody(Form()),
          TestVerdict(txt::kCamMailTestPassed, txt::kCamMailTestFailed));
}

void EmailModel::Apply() {
  if (!Loaded() || !Check()) return;
  const SmtpSettings& s = Record()->smtp;
  const SmtpSettings form = Form();
  // The security alone is a change too.
  const bool changed = form.authType != s.authType || form.server != s.server || form.port != s.port ||
                       form.account != s.account || form.sender != s.sender || form.recipient != s.recipient ||
                       form.subject != s.subject || !password.empty();
  if (!changed) return;
  SmtpSettings sent = form;
  if (password.empty()) sent.password = s.password;
  SendSet(u"/json/SetSMTPSettings", camapi::SmtpBody(form), [sent](CameraSettingsRecord& r) { r.smtp = sent; },
          txt::kCamSmtpSaved, txt::kCamSmtpFailed);
}

// ---------------------------------------------------------------- FTP

void FtpModel::OnLoad() {
  const FtpSettings& s = Record()->ftp;
  server = s.server;
  port = s.port;
  user = s.user;
  folder = s.folder;
  password.clear();
  passwordKept = !s.password.empty();
  Changed();
}

bool FtpModel::Check() {
  std::u16string address;
  if (const uint32_t problem = Ipv4Problem(server, &address)) return Refuse(problem, kServerField);
  server = address;
  if (!PortNumber(port)) {
    port.clear();
    return Refuse(txt::kCamPortInvalid, kPortField);
  }
  if (user.empty()) return Refuse(txt::kCamUsernameEmpty, kAccountField);
  if (password.empty() && !passwordKept) return Refuse(txt::kCamPasswordEmpty, kPasswordField);
  if (folder.empty()) return Refuse(txt::kCamFtpPathEmpty, kPathField);
  return true;
}

FtpSettings FtpModel::Form() const { return FtpSettings{server, Number(*PortNumber(port)), user, password, folder}; }

void FtpModel::Test() {
  if (!Loaded() || !Check()) return;
  RunTest(&CameraHttpApiFacade::GetFtpTesting, camapi::FtpBody(Form()),
          TestVerdict(txt::kCamFtpTestPassed, txt::kCamFtpTestFailed));
}

void FtpModel::Apply() {
  if (!Loaded() || !Check()) return;
  const FtpSettings& s = Record()->ftp;
  const FtpSettings form = Form();
  if (form.server == s.server && form.port == s.port && form.user == s.user && form.folder == s.folder &&
      password.empty())
    return;
  FtpSettings sent = form;
  if (password.empty()) sent.password = s.password;
  SendSet(u"/json/SetFtpSettings", camapi::FtpBody(form), [sent](CameraSettingsRecord& r) { r.ftp = sent; },
          txt::kCamFtpSaved, txt::kCamFtpFailed);
}

// ---------------------------------------------------------------- network storage

namespace {
// What a SAMBA request sends: the record with the password the operator typed (none when empty).
SambaSettings WithTyped(SambaSettings s, const std::u16string& typed) {
  s.password = typed;
  return s;
}
}  // namespace

void StorageModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  enabled = r.samba.enable != 0 || r.nfs.enable != 0;
  // With both on the camera records on NFS.
  if (r.nfs.enable != 0)
    protocol = kNfs;
  else if (r.samba.enable != 0)
    protocol = kSamba;
  Fill();
}

void StorageModel::Fill() {
  const CameraSettingsRecord& r = *Record();
  password.clear();
  if (protocol == kSamba) {
    server = r.samba.server;
    path = r.samba.path;
    user = r.samba.user;
    folderSize = r.samba.folderSize;
    overwrite = r.samba.overwrite != 0;
    passwordKept = !r.samba.password.empty();
  } else {
    server = r.nfs.server;
    path = r.nfs.path;
    user.clear();
    folderSize = r.nfs.folderSize;
    overwrite = r.nfs.overwrite != 0;
    passwordKept = false;
  }
  Changed();
}

void StorageModel::SetEnabled(bool on) {
  if (!Loaded()) return;
  enabled = on;
  if (on)
    Fill();
  else
    Changed();
}

void StorageModel::SetProtocol(int32_t p) {
  if (!Loaded() || (p != kSamba && p != kNfs)) return;
  protocol = p;
  Fill();
}

bool StorageModel::Check() {
  std::u16string address;
  if (const uint32_t problem = Ipv4Problem(server, &address)) return Refuse(problem, kServerField);
  server = address;
  if (path.empty()) return Refuse(txt::kCamPathEmpty, kPathField);
  if (protocol == kSamba) {
    if (user.empty()) return Refuse(txt::kCamUsernameEmpty, kAccountField);
    if (password.empty() && !passwordKept) return Refuse(txt::kCamPasswordEmpty, kPasswordField);
  }
  if (folderSize.empty()) return Refuse(txt::kCamFolderSizeEmpty, kFolderSizeField);
  // The size goes into the request as a number: only digits are one.
  if (!FolderSizeNumber(folderSize)) return Refuse(txt::kDigitsOnly, kFolderSizeField);
  folderSize = Number(*FolderSizeNumber(folderSize));
  return true;
}

void StorageModel::Test() {
  if (!Loaded() || protocol != kSamba || !Check()) return;
  SambaSettings share;
  share.server = server;
  share.path = path;
  share.user = user;
  share.password = password;
  share.folderSize = folderSize;
  RunTest(&CameraHttpApiFacade::GetSambaTesting, camapi::SambaTestBody(share), [](HRESULT hr) {
    if (hr == 1) return static_cast<uint32_t>(txt::kCamFolderSizeTooBig);
    return static_cast<uint32_t>(hr == 0 ? txt::kCamStorageTestPassed : txt::kCamStorageTestFailed);
  });
}

void StorageModel::Apply() {
  if (!Loaded()) return;
  if (!enabled) {
    Disable();
    return;
  }
  if (!Check()) return;
  const CameraSettingsRecord& r = *Record();
  if (protocol == kSamba) {
    const SambaSettings& s = r.samba;
    if (s.enable == 1 && overwrite == (s.overwrite != 0) && server == s.server && path == s.path && user == s.user &&
        folderSize == s.folderSize && password.empty())
      return;
    SambaSettings sent = s;
    sent.enable = 1;
    sent.overwrite = overwrite ? 1 : 0;
    sent.server = server;
    sent.path = path;
    sent.user = user;
    sent.folderSize = folderSize;
    if (!password.empty()) sent.password = password;
    SendSet(u"/json/SetSambaSettings", camapi::SambaBody(WithTyped(sent, password)), [sent](CameraSettingsRecord& rec) { rec.samba = sent; },
            txt::kCamSambaSaved, txt::kCamSambaFailed);
    return;
  }
  const NfsSettings& s = r.nfs;
  if (s.enable == 1 && overwrite == (s.overwrite != 0) && server == s.server && path == s.path &&
      folderSize == s.folderSize)
    return;
  NfsSettings sent = s;
  sent.enable = 1;
  sent.overwrite = overwrite ? 1 : 0;
  sent.server = server;
  sent.path = path;
  sent.folderSize = folderSize;
  SendSet(u"/json/SetNFSSettings", camapi::NfsBody(sent), [sent](CameraSettingsRecord& rec) { rec.nfs = sent; },
          txt::kCamNfsSaved, txt::kCamNfsFailed);
}

// Each protocol the camera has on is switched off with a request of its own, the stored values
// kept; the operator hears once, after the last answer, and a protocol the camera kept on stays
// on in the record (the page opens on it again).
void StorageModel::Disable() {
  const CameraSettingsRecord& r = *Record();
  struct Outcome {
    int left = 0;
    bool failed = false;
  };
  auto outcome = std::make_shared<Outcome>();
  auto answered = [this, outcome](HRESULT hr, bool current, std::function<void(CameraSettingsRecord&)> off) {
    if (hr == 0) {
      if (CameraSettingsRecord* rec = Record()) off(*rec);
    } else {
      outcome->failed = true;
    }
    if (--outcome->left > 0) return;
    if (current) OnLoad();  // a protocol the camera kept on shows again
    host_.NoticeDialog(outcome->failed ? txt::kCamDisableFailed : txt::kCamDisableSaved);
  };
  if (r.samba.enable != 0) {
    SambaSettings off = r.samba;
    off.enable = 0;
    ++outcome->left;
    SendJson(u"/json/SetSambaSettings", camapi::SambaBody(WithTyped(off, u"")),
             [answered](HRESULT hr, bool current) {
               answered(hr, current, [](CameraSettingsRecord& rec) { rec.samba.enable = 0; });
             });
  }
  if (r.nfs.enable != 0) {
    NfsSettings off = r.nfs;
    off.enable = 0;
    ++outcome->left;
    SendJson(u"/json/SetNFSSettings", camapi::NfsBody(off),
             [answered](HRESULT hr, bool current) {
               answered(hr, current, [](CameraSettingsRecord& rec) { rec.nfs.enable = 0; });
             });
  }
}

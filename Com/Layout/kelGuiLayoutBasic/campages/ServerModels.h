// The camera's event servers without their widgets: the mail account it sends event e-mails
// with, the FTP server it uploads event files to, and the network share (SAMBA or NFS) it
// records event files on. Each page tests its settings through the camera and stores them there.
//
//   FtpModel m(host);
//   m.Load();  m.server = u"10.0.0.9";  m.port = u"21";  m.user = u"cam";  m.password = u"pw";
//   m.folder = u"events";  m.Apply();  // checked first; nothing is sent when a field is wrong
//
// Every text goes into a request as a JSON string and every number (port, folder size) is
// checked to be one before it goes in as a number. The cameras answer the passwords they keep:
// the pages never show them (the password field is empty, saying that the camera keeps one) and
// send a password only when the operator typed a new one; the camera keeps its own otherwise.
// What the operator is told comes in a notice dialog; a field that is wrong gets the focus.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "res/text_ids.h"

namespace campages {
// What is wrong with an IPv4 address as typed ("10.0.0.9"), as the text to show: the first part
// 1-223, the second and third 0-255, the fourth 1-254; a missing or empty part counts as 0.
// 0 when it is an address; `normal` then gets it without leading zeros.
uint32_t Ipv4Problem(const std::u16string& text, std::u16string* normal = nullptr);
// A port: 1 to 65535 in digits only.
std::optional<int32_t> PortNumber(const std::u16string& text);
// A folder size in GB: digits only (0 is no limit), at most nine of them.
std::optional<int32_t> FolderSizeNumber(const std::u16string& text);
}  // namespace campages

// What the three server pages share: the check's refusal and the camera's test.
class ServerPageModel : public CameraPageModel {
 public:
  // The field a refused check wants corrected (the view focuses it once).
  enum Field : int32_t { kNoField, kServerField, kPortField, kAccountField, kPasswordField, kSenderField,
                         kRecipientField, kSubjectField, kPathField, kFolderSizeField };
  Field TakeFocus() {
    const Field f = focus_;
    focus_ = kNoField;
    return f;
  }

 protected:
  using CameraPageModel::CameraPageModel;
  using Testing = HRESULT (CameraHttpApiFacade::*)(const CameraLogin&, const char16_t*);
  // The check failed: the operator is told `text` and the field gets the focus. False.
  bool Refuse(uint32_t text, Field field);
  // Sends body with a testing operation of the camera; the operator is told what `verdict`
  // makes of the camera's answer.
  void RunTest(Testing testing, std::string body, std::function<uint32_t(HRESULT)> verdict);
  // A set request; once the camera took it `stored` runs, and the operator is told `saved` or
  // `failed`.
  void SendSet(std::u16string path, std::string body, std::function<void(CameraSettingsRecord&)> stored,
               uint32_t saved, uint32_t failed);

 private:
  Field focus_ = kNoField;
};

class EmailModel : public ServerPageModel {
 public:
  enum Security : int32_t { kNone = 0, kSsl = 1, kTls = 2 };
  struct Provider {
    int32_t security;
    const char16_t* port;
    const char16_t* server;
    const char16_t* word;  // recognises the provider in a stored server name (lower case)
  };
  // Manual, then the three public services in the order of their names in the list.
  static const std::array<Provider, 4> kProviders;
  // The provider whose word the server's name holds (any case); 0 (Manual) when none does.
  static int32_t ProviderOf(const std::u16string& server);

  explicit EmailModel(CameraPageHost& host) : ServerPageModel(host) {}

  // The operator's edits go straight into these; the view shows them.
  int32_t provider = 0;
  int32_t security = kNone;
  std::u16string server, port, account, sender, recipient, subject;
  std::u16string password;    // a new password the operator typed; empty: the camera keeps its own
  bool passwordKept = false;  // the camera has one

  // A provider chosen: its security, server and port (Manual empties both).
  void ChooseProvider(int32_t index);
  // The settings checked, then sent to the camera's mail test.
  void Test();
  // The settings checked, then stored in the camera when they differ from what it has.
  void Apply();

 protected:
  void OnLoad() override;

 private:
  bool Check();
  // The form as the camera's record, with the typed password (empty: none typed); after Check.
  SmtpSettings Form() const;
};

class FtpModel : public ServerPageModel {
 public:
  explicit FtpModel(CameraPageHost& host) : ServerPageModel(host) {}

  std::u16string server, port, user, folder;
  std::u16string password;  // typed; empty: the camera keeps its own
  bool passwordKept = false;

  void Test();
  void Apply();

 protected:
  void OnLoad() override;

 private:
  bool Check();
  // The form as the camera's record, with the typed password (empty: none typed); after Check.
  FtpSettings Form() const;
};

class StorageModel : public ServerPageModel {
 public:
  enum Protocol : int32_t { kSamba = 0, kNfs = 1 };

  explicit StorageModel(CameraPageHost& host) : ServerPageModel(host) {}

  bool enabled = false;
  int32_t protocol = kSamba;  // kept across loads while the camera has neither on
  std::u16string server, path, user, folderSize;
  std::u16string password;  // SAMBA; typed, empty: the camera keeps its own
  bool passwordKept = false;
  bool overwrite = false;

  bool ShowsSettings() const { return enabled; }
  bool ShowsAccount() const { return enabled && protocol == kSamba; }  // user, password and Test

  // "Enable" / "Disable": enabling fills the fields from what the camera has for the protocol.
  void SetEnabled(bool on);
  // Another protocol: the fields from what the camera has for it.
  void SetProtocol(int32_t protocol);
  // SAMBA only: the share checked, then tested by the camera (also whether the folder size fits).
  void Test();
  // Disabled: every protocol the camera has on is switched off (nothing is sent when none is).
  // Enabled: the chosen protocol's settings, when they differ from what the camera has.
  void Apply();

 protected:
  void OnLoad() override;

 private:
  void Fill();
  bool Check();
  void Disable();
};

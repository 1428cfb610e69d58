// The camera's event-server pages (e-mail, FTP, network storage) without widgets, against the
// camera simulator: what each check refuses, the bodies the camera got (read with jq), what the
// camera keeps afterwards, what the operator is told, and that a password the camera keeps is
// never shown nor sent back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/ServerModels.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {

using pagetest::Jq;

// The camera's server settings with passwords it keeps.
constexpr char kKeptPasswords[] =
    R"({"GetSMTPSettings":{"AuthType":2,"Port":587,"Server":"smtp.gmail.com","Account":"cam@example.com",)"
    R"("Password":"s3cret!","From":"cam@example.com","To":"ops@example.com","Subject":"Motion"},)"
    R"("GetFtpSettings":{"Port":21,"ServerIP":"10.0.0.9","UserName":"cam","Password":"ftp-secret","FolderPath":"ev"},)"
    R"("GetSambaSettings":{"SambaEnable":1,"OverwriteEnable":0,"FolderSize":2048,"Server":"10.0.0.7","Path":"rec",)"
    R"("Username":"smb","Password":"smb-secret"},)"
    R"("GetNFSSettings":{"NFSEnable":0,"OverwriteEnable":1,"FolderSize":100,"Server":"10.0.0.8","Path":"/export"}})";

// One request as the simulator logged it: the path without its "/json/" prefix, and the body as
// raw text so that jq can parse exactly what arrived.
struct Sent {
  std::string name, body;
};

// A test reads the camera first, edits a model built on the host, calls Apply or Test, and lets
// the host settle before it looks at requests, dialogs or the record. Sets() counts from the mark
// of the last read, so a further Camera() starts a new count.
class ServerPageTest : public pagetest::ModelTest {
 protected:
  // The camera as it started, changed by a documents patch (by default: passwords it keeps), then read.
  bool Camera(const std::string& docs = kKeptPasswords) { return ModelTest::Camera(docs); }
  // The text is pasted in as it stands, so it must be a whole JSON list: "[]" for no rules, or
  // entries that name a path and either a status or the reply fields to replace.
  void Rules(const std::string& rules) { sim->Knobs("{\"rules\":" + rules + "}"); }
  // The set and test requests the camera got since it was read, in order.
  std::vector<Sent> Sets() {
    std::vector<Sent> out;
    for (const Json::Value& r : sim->Requests()) {
      const std::string path = r["path"].asString();
      // Requests up to the mark belong to the reading of the camera and are not the page's doing.
      if (r["seq"].asInt64() <= mark || path.rfind("/json/", 0) != 0) continue;
      const std::string name = path.substr(6);
      // The test requests are called Get...Testing, as in GetSMTPTesting, so the prefix "Set"
      // alone would miss them. Plain reads match neither condition and are left out.
      if (name.rfind("Set", 0) == 0 || name.find("Testing") != std::string::npos)
        out.push_back({name, r["body"].asString()});
    }
    return out;
  }
  // What the camera keeps now.
  Json::Value Doc(const std::string& name) { return sim->State()["docs"][name]; }
  // Apply and Test both refuse, telling `told` and focusing `field`; nothing reaches the camera.
  template <class Model>
  void ExpectRefused(Model& m, uint32_t told, ServerPageModel::Field field) {
    // Both actions run on the same model, so Test meets the form as Apply left it. A port of 70000
    // that Apply emptied is then refused by Test as a missing port, with the same notice and the
    // same field.
    for (auto action : {&Model::Apply, &Model::Test}) {
      host.dialogs.clear();
      (m.*action)();
      // An ASSERT leaves only this helper, not the test that called it. It also needs a function
      // returning void, which is why the helper hands nothing back.
      ASSERT_TRUE(host.Settle());
      EXPECT_EQ(host.dialogs, std::vector<uint32_t>{told});
      EXPECT_EQ(m.TakeFocus(), field);
    }
    // Looked at after both actions, so a request from either one fails the case.
    EXPECT_TRUE(Sets().empty());
  }
  // The one request since the read is `name`, its body holding jq's filter, and the operator
  // was told `told`; with no name, nothing was sent nor told. False when it was not so.
  bool ExpectOneSet(const char* name, const char* filter, uint32_t told) {
    // The result tells the caller whether Sets()[0] may be read. The filter may be null only
    // together with the name, because jq runs on it whenever a name is given.
    const std::vector<Sent> sent = Sets();
    if (!name) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(host.dialogs.empty());
      return sent.empty();
    }
    EXPECT_EQ(sent.size(), 1u);
    // EXPECT_EQ goes on after a failure, so this return is what keeps sent[0] from being read in
    // an empty list.
    if (sent.size() != 1) return false;
    EXPECT_EQ(sent[0].name, name);
    EXPECT_TRUE(Jq(sent[0].body, filter)) << sent[0].body;
    EXPECT_EQ(host.dialogs, std::vector<uint32_t>{told});
    return true;
  }
};

// ================================================================ the checks

TEST(ServerChecks, AnAddressIsCheckedInAllFourParts) {
  // A problem of 0 means the address is accepted, and then `normal` holds the expected rewritten
  // text. The first part passes at 223 and fails at 224 and at 0; the last part fails at 255. A
  // number out of range is blamed on its own part, while a fifth part, a letter or a part of four
  // digits makes the whole address invalid.
  struct Case {
    const char16_t* text;
    uint32_t problem;
    const char16_t* normal;
  } cases[] = {
      {u"10.0.0.9", 0, u"10.0.0.9"},
      {u"010.000.000.001", 0, u"10.0.0.1"},
      {u"223.255.255.254", 0, u"223.255.255.254"},
      {u"0.0.0.0", txt::kCamIpPart1Invalid, nullptr},  // an empty address field
      {u"", txt::kCamIpPart1Invalid, nullptr},
      {u"224.1.1.1", txt::kCamIpPart1Invalid, nullptr},
      {u"10.300.0.1", txt::kCamIpPart2Invalid, nullptr},
      {u"10.0.256.1", txt::kCamIpPart3Invalid, nullptr},
      {u"10.0.0.255", txt::kCamIpPart4Invalid, nullptr},
      {u"10.0.0", txt::kCamIpPart4Invalid, nullptr},  // a missing part is 0
      {u"10.0.0.1.5", txt::kCamIpInvalid, nullptr},
      {u"10.a.0.1", txt::kCamIpInvalid, nullptr},
      {u"10.0.0.1234", txt::kCamIpInvalid, nullptr},
  };
  for (const Case& c : cases) {
    std::u16string normal;
    SCOPED_TRACE(text::Utf16ToUtf8(c.text));
    EXPECT_EQ(campages::Ipv4Problem(c.text, &normal), c.problem);
    // The rewritten text is compared only for accepted addresses; what a refused one leaves in it
    // is not laid down here.
    if (c.normal) {
      EXPECT_EQ(normal, c.normal);
    }
  }
}

TEST(ServerChecks, PortsAndFolderSizesAreNumbersOrNothing) {
  // 1 and 65535 are the ends of the range; 0 and 65536 in the list below lie just outside it.
  EXPECT_EQ(campages::PortNumber(u"1"), 1);
  EXPECT_EQ(campages::PortNumber(u"65535"), 65535);
  // The whole text must be a number: "25a" and " 25" are refused rather than read as 25.
  for (const char16_t* bad : {u"", u"0", u"65536", u"70000", u"25a", u"-1", u" 25", u"123456"})
    EXPECT_FALSE(campages::PortNumber(bad)) << text::Utf16ToUtf8(bad);
  // Unlike a port, a folder size may be 0. The upper end is nine digits, so 999999999 passes and
  // 1000000000 does not.
  EXPECT_EQ(campages::FolderSizeNumber(u"0"), 0);
  EXPECT_EQ(campages::FolderSizeNumber(u"999999999"), 999999999);
  // The last text would close the JSON object and open another if it were pasted into a body, so
  // it has to be stopped as not being a number.
  for (const char16_t* bad : {u"", u"12abc", u"1,5", u"1000000000", u"1}, \"x\": {"})
    EXPECT_FALSE(campages::FolderSizeNumber(bad)) << text::Utf16ToUtf8(bad);
}

TEST(ServerChecks, AProviderIsRecognisedFromTheStoredServer) {
  // Letter case does not matter, and two server names lead to provider 3. A server that is unknown
  // or empty gives 0, the choice for manual settings.
  struct Case {
    const char16_t* server;
    int32_t provider;
  } cases[] = {{u"smtp.gmail.com", 1}, {u"SMTP.MAIL.YAHOO.COM", 2}, {u"smtp.live.com", 3},
               {u"smtp.hotmail.com", 3}, {u"mail.example.org", 0}, {u"", 0}};
  for (const Case& c : cases) EXPECT_EQ(EmailModel::ProviderOf(c.server), c.provider) << text::Utf16ToUtf8(c.server);
}

// ================================================================ e-mail

TEST_F(ServerPageTest, EmailShowsNoPasswordAndChoosesAPreset) {
  ASSERT_TRUE(Camera());
  EmailModel m(host);
  ASSERT_TRUE(m.Load());
  // The provider is not among the stored settings; it is worked out from the server name, here
  // smtp.gmail.com.
  EXPECT_EQ(m.provider, 1);
  EXPECT_EQ(m.security, EmailModel::kTls);
  EXPECT_EQ(m.port, u"587");
  EXPECT_TRUE(m.password.empty()) << "the camera's password is never in the form";
  // This flag is what tells an empty password field with a password in the camera from one with no
  // password at all; the check for a missing password depends on the difference.
  EXPECT_TRUE(m.passwordKept);
  // A preset replaces security, port and server together, so the 587 read from the camera becomes
  // 465.
  m.ChooseProvider(2);
  EXPECT_EQ(m.security, EmailModel::kSsl);
  EXPECT_EQ(m.port, u"465");
  EXPECT_EQ(m.server, u"smtp.mail.yahoo.com");
  // Going back to manual clears the same three fields, so a server or port typed before this call
  // would be lost.
  m.ChooseProvider(0);
  EXPECT_EQ(m.security, EmailModel::kNone);
  EXPECT_TRUE(m.port.empty());
  EXPECT_TRUE(m.server.empty());
}

TEST_F(ServerPageTest, EmailApplySendsWhatChangedAsJson) {
  // The full body has seven keys without a password and eight with one, so the key counts show
  // that no text added a key of its own. The account text holds "AuthType": 0 within quotes;
  // AuthType still being 2 shows that it stayed a plain value.
  struct Case {
    const char* what;
    std::function<void(EmailModel&)> edit;
    const char* filter;  // null: nothing is sent
  } cases[] = {
      {"nothing changed", [](EmailModel&) {}, nullptr},
      {"the security alone", [](EmailModel& m) { m.security = EmailModel::kSsl; },
       R"(.AuthType == 1 and .Port == 587 and .Server == "smtp.gmail.com" and (has("Password") | not))"},
      {"texts that would break a spliced body",
       [](EmailModel& m) {
         m.subject = u"a\"b\\c\n{";
         m.account = u"x\", \"AuthType\": 0, \"y\": \"";
         m.recipient = u"一@example.com,two@example.com";
       },
       R"(.Subject == "a\"b\\c\n{" and .Account == "x\", \"AuthType\": 0, \"y\": \"" and .AuthType == 2 and)"
       R"( .To == "一@example.com,two@example.com" and (keys | length) == 7)"},
      {"a new password", [](EmailModel& m) { m.password = u"n\"w"; }, R"(.Password == "n\"w" and (keys | length) == 8)"},
      {"a provider", [](EmailModel& m) { m.ChooseProvider(2); },
       R"(.AuthType == 1 and .Port == 465 and .Server == "smtp.mail.yahoo.com")"},
      {"manual settings",
       [](EmailModel& m) {
         m.ChooseProvider(0);
         m.server = u"mail.example.org";
         m.port = u"2525";
       },
       R"(.AuthType == 0 and .Port == 2525 and .Server == "mail.example.org")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings are written afresh for each case, since the cases store their changes in the
    // camera and the next one compares its form with what is stored.
    ASSERT_TRUE(Camera());
    EmailModel m(host);
    ASSERT_TRUE(m.Load());
    c.edit(m);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    // The rest is skipped when nothing was to be sent, and also when the expectation failed,
    // because Sets()[0] might not exist then.
    if (!ExpectOneSet(c.filter ? "SetSMTPSettings" : nullptr, c.filter, txt::kCamSmtpSaved) || !c.filter) continue;
    // The camera keeps its password unless a new one was typed; the record follows the camera.
    const Json::Value kept = Doc("GetSMTPSettings");
    // The expected password depends on the body sent: with a Password key it is the one typed in
    // the "a new password" case, otherwise the camera's old one. A further case that types another
    // password needs its own value here.
    EXPECT_EQ(kept["Password"].asString(), Jq(Sets()[0].body, "has(\"Password\")") ? "n\"w" : "s3cret!");
    // The record is compared with the camera's document, not with the form, so a record filled
    // from unsent input would show up.
    EXPECT_EQ(host.settings.rec.smtp.authType, kept["AuthType"].asInt());
    EXPECT_EQ(text::Utf16ToUtf8(host.settings.rec.smtp.subject), kept["Subject"].asString());
    EXPECT_TRUE(m.password.empty()) << "the form shows the camera's settings again";
  }
}

TEST_F(ServerPageTest, EmailChecksRefuseBeforeAnythingIsSent) {
  // Each case spoils one field of a form that is otherwise complete, so the notice and the focused
  // field can come only from that field's check.
  struct Case {
    const char* what;
    std::function<void(EmailModel&)> edit;
    uint32_t told;
    ServerPageModel::Field field;
    bool noPasswordKept = false;
  } cases[] = {
      {"no server", [](EmailModel& m) { m.server.clear(); }, txt::kCamSmtpServerInvalid, ServerPageModel::kServerField},
      {"port 0", [](EmailModel& m) { m.port = u"0"; }, txt::kCamPortInvalid, ServerPageModel::kPortField},
      {"port 70000", [](EmailModel& m) { m.port = u"70000"; }, txt::kCamPortInvalid, ServerPageModel::kPortField},
      {"no port", [](EmailModel& m) { m.port.clear(); }, txt::kCamPortInvalid, ServerPageModel::kPortField},
      {"a port with a letter", [](EmailModel& m) { m.port = u"25,"; }, txt::kCamPortInvalid,
       ServerPageModel::kPortField},
      {"no account", [](EmailModel& m) { m.account.clear(); }, txt::kCamAccountEmpty, ServerPageModel::kAccountField},
      {"no password anywhere", [](EmailModel&) {}, txt::kCamPasswordEmpty, ServerPageModel::kPasswordField, true},
      {"no sender", [](EmailModel& m) { m.sender.clear(); }, txt::kCamMailAddressInvalid,
       ServerPageModel::kSenderField},
      {"no recipient", [](EmailModel& m) { m.recipient.clear(); }, txt::kCamMailAddressInvalid,
       ServerPageModel::kRecipientField},
      {"no subject", [](EmailModel& m) { m.subject.clear(); }, txt::kCamSubjectEmpty, ServerPageModel::kSubjectField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The patch for the missing password names no Password key, so the case rests on the
    // simulator's starting settings holding none. The other fields are filled with single letters
    // so that no other check answers first.
    ASSERT_TRUE(Camera(c.noPasswordKept ? R"({"GetSMTPSettings":{"Server":"s","Port":25,"Account":"a","From":"f",)"
                                          R"("To":"t","Subject":"x"}})"
                                        : kKeptPasswords));
    EmailModel m(host);
    ASSERT_TRUE(m.Load());
    m.security = EmailModel::kSsl;  // a change, so that only the check stops it
    c.edit(m);
    ExpectRefused(m, c.told, c.field);
    // A refused port is the one entry these cases expect to be wiped.
    if (c.field == ServerPageModel::kPortField) {
      EXPECT_TRUE(m.port.empty()) << "a wrong port is emptied";
    }
  }
}

TEST_F(ServerPageTest, EmailTestAndFailedSetsAreReported) {
  ASSERT_TRUE(Camera());
  EmailModel m(host);
  ASSERT_TRUE(m.Load());
  // Nothing was edited, yet a request goes out: Test sends the form as it stands, whereas Apply
  // sends nothing without a change.
  m.Test();
  ASSERT_TRUE(host.Settle());
  // Only the second test meets this answer. The dialogs are not cleared in between, so the
  // comparison below covers both results in their order.
  sim->Knobs(R"({"testing_result":{"GetSMTPTesting":"ERROR"}})");
  m.Test();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.dialogs, (std::vector<uint32_t>{txt::kCamMailTestPassed, txt::kCamMailTestFailed}));
  const Json::Value tests = sim->State()["tests"];
  // The size must hold before tests[0] is read, and it shows that the failed test reached the
  // camera as well.
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_FALSE(tests[0]["body"].isMember("Password")) << "the camera tests with the password it keeps";
  EXPECT_EQ(tests[0]["body"]["Port"].asInt(), 587);

  // A camera that refuses the change, or fails, keeps it out of the record.
  for (const char* rule : {R"([{"path":"/json/SetSMTPSettings","status":500}])",
                           R"([{"path":"/json/SetSMTPSettings","set":{"SetSMTPSettingsResult":"ERROR"}}])"}) {
    SCOPED_TRACE(rule);
    // Loading again takes the form back to the record, so the second round does not start from the
    // subject left by the first.
    ASSERT_TRUE(m.Load());
    host.dialogs.clear();
    Rules(rule);
    m.subject = u"Changed";
    m.Apply();
    ASSERT_TRUE(host.Settle());
    EXPECT_EQ(host.dialogs, std::vector<uint32_t>{txt::kCamSmtpFailed});
    // "Motion" is the subject the camera was given at the start; the record may take a new one
    // only after the camera accepted it.
    EXPECT_EQ(host.settings.rec.smtp.subject, u"Motion");
  }
}

TEST_F(ServerPageTest, ASecurityTheListLacksIsShownAndSentAsNone) {
  ASSERT_TRUE(Camera(R"({"GetSMTPSettings":{"AuthType":9,"Server":"mail.example.org","Port":25,"Account":"a",)"
                     R"("Password":"p","From":"f","To":"t","Subject":"x"}})"));
  EmailModel m(host);
  ASSERT_TRUE(m.Load());
  EXPECT_EQ(m.security, EmailModel::kNone);
  // No field is edited, and still a request is due: the form shows None, which is 0, and that
  // differs from the stored 9.
  m.Apply();
  ASSERT_TRUE(host.Settle());
  const std::vector<Sent> sent = Sets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(Jq(sent[0].body, ".AuthType == 0")) << sent[0].body;
}

// ================================================================ FTP

TEST_F(ServerPageTest, FtpChecksEveryFieldBeforeSending) {
  // The three addresses fail in parts 4, 2 and 1, which shows that the page passes on the notice
  // for the exact part instead of a general one.
  struct Case {
    const char* what;
    std::function<void(FtpModel&)> edit;
    uint32_t told;
    ServerPageModel::Field field;
  } cases[] = {
      {"address 10.0.0.255", [](FtpModel& m) { m.server = u"10.0.0.255"; }, txt::kCamIpPart4Invalid,
       ServerPageModel::kServerField},
      {"address 10.300.0.1", [](FtpModel& m) { m.server = u"10.300.0.1"; }, txt::kCamIpPart2Invalid,
       ServerPageModel::kServerField},
      {"an empty address", [](FtpModel& m) { m.server = u"0.0.0.0"; }, txt::kCamIpPart1Invalid,
       ServerPageModel::kServerField},
      {"port 70000", [](FtpModel& m) { m.port = u"70000"; }, txt::kCamPortInvalid, ServerPageModel::kPortField},
      {"no user", [](FtpModel& m) { m.user.clear(); }, txt::kCamUsernameEmpty, ServerPageModel::kAccountField},
      {"no path", [](FtpModel& m) { m.folder.clear(); }, txt::kCamFtpPathEmpty, ServerPageModel::kPathField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    FtpModel m(host);
    ASSERT_TRUE(m.Load());
    // This makes the form differ from the record, so Apply cannot stay silent merely for lack of a
    // change. It comes before the edit so that the "no path" case can still clear the folder.
    m.folder = u"changed";
    c.edit(m);
    ExpectRefused(m, c.told, c.field);
    if (c.field == ServerPageModel::kPortField) {
      EXPECT_TRUE(m.port.empty());
    }
  }
}

TEST_F(ServerPageTest, FtpApplySendsTheFormAsJson) {
  struct Case {
    const char* what;
    std::function<void(FtpModel&)> edit;
    const char* filter;
  } cases[] = {
      {"nothing changed", [](FtpModel&) {}, nullptr},
      {"leading zeros only", [](FtpModel& m) { m.server = u"010.0.0.09"; }, nullptr},
      {"a path that would break a spliced body", [](FtpModel& m) { m.folder = u"ev\", \"x\": \"\\"; },
       R"(.FolderPath == "ev\", \"x\": \"\\" and .Port == 21 and .ServerIP == "10.0.0.9" and (keys | length) == 4)"},
      {"a new password and port", [](FtpModel& m) { m.password = u"pw"; m.port = u"2121"; },
       R"(.Password == "pw" and .Port == 2121 and .UserName == "cam")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    FtpModel m(host);
    ASSERT_TRUE(m.Load());
    EXPECT_TRUE(m.password.empty());
    EXPECT_TRUE(m.passwordKept);
    c.edit(m);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    // As with e-mail, the record is examined only where one good request is known to have gone
    // out.
    if (!ExpectOneSet(c.filter ? "SetFtpSettings" : nullptr, c.filter, txt::kCamFtpSaved) || !c.filter) continue;
    // Compared with the camera's document rather than the typed text, so the line also holds for
    // the case that leaves the folder alone.
    EXPECT_EQ(text::Utf16ToUtf8(host.settings.rec.ftp.folder), Doc("GetFtpSettings")["FolderPath"].asString());
  }
}

// ================================================================ network storage

TEST_F(ServerPageTest, StorageOpensOnWhatTheCameraHasOn) {
  // NFS wins when both protocols are on. With both off the page opens disabled, with SAMBA as the
  // protocol. The pair 7 and -1 counts as both on and so gives NFS.
  struct Case {
    int samba, nfs;
    bool enabled;
    int32_t protocol;
  } cases[] = {{1, 1, true, StorageModel::kNfs}, {1, 0, true, StorageModel::kSamba},
               {0, 1, true, StorageModel::kNfs}, {0, 0, false, StorageModel::kSamba},
               {7, -1, true, StorageModel::kNfs}};  // flags outside the list are taken as on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samba) + " " + std::to_string(c.nfs));
    ASSERT_TRUE(Camera());
    // Only the two flags change here; servers, paths and passwords stay as Camera() set them.
    sim->Docs(R"({"GetSambaSettings":{"SambaEnable":)" + std::to_string(c.samba) + R"(},"GetNFSSettings":{"NFSEnable":)" +
              std::to_string(c.nfs) + "}}");
    // The flags were patched after Camera() had read the settings, so without this second read the
    // model would load the old ones.
    ASSERT_TRUE(host.ReadCamera(*sim));
    StorageModel m(host);
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.enabled, c.enabled);
    EXPECT_EQ(m.protocol, c.protocol);
    // The account fields belong to SAMBA alone, and only while storage is enabled.
    EXPECT_EQ(m.ShowsAccount(), c.enabled && c.protocol == StorageModel::kSamba);
    EXPECT_TRUE(m.password.empty());
  }
}

TEST_F(ServerPageTest, DisableSwitchesOffEveryProtocolTheCameraHasOn) {
  // `names` and `filters` go together by position and must have the same length. SAMBA is switched
  // off before NFS, and one notice covers both: if NFS is refused, the operator is told of a
  // failure although SAMBA is already off, which gives 0 and 1 afterwards.
  struct Case {
    const char* what;
    int samba, nfs;
    const char* rules;
    std::vector<std::string> names;
    std::vector<const char*> filters;
    std::vector<uint32_t> told;
    int sambaAfter, nfsAfter;
  } cases[] = {
      {"both on", 1, 1, "[]", {"SetSambaSettings", "SetNFSSettings"},
       {R"(.SambaEnable == false and .FolderSize == 2048 and .Path == "rec" and (has("Password") | not))",
        R"(.NFSEnable == false and .FolderSize == 100 and .OverwriteEnable == true)"},
       {txt::kCamDisableSaved}, 0, 0},
      {"both on, NFS refused", 1, 1, R"([{"path":"/json/SetNFSSettings","status":500}])",
       {"SetSambaSettings", "SetNFSSettings"}, {".SambaEnable == false", ".NFSEnable == false"},
       {txt::kCamDisableFailed}, 0, 1},
      {"SAMBA on", 1, 0, "[]", {"SetSambaSettings"}, {".SambaEnable == false"}, {txt::kCamDisableSaved}, 0, 0},
      {"neither on", 0, 0, "[]", {}, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    sim->Docs(R"({"GetSambaSettings":{"SambaEnable":)" + std::to_string(c.samba) + R"(},"GetNFSSettings":{"NFSEnable":)" +
              std::to_string(c.nfs) + "}}");
    ASSERT_TRUE(host.ReadCamera(*sim));
    // Each case sends its own list, even an empty one. It is set after the read, and its rule
    // names only the request that switches NFS off.
    Rules(c.rules);
    StorageModel m(host);
    ASSERT_TRUE(m.Load());
    // With neither protocol on, this changes nothing, and Apply must then send and say nothing.
    m.SetEnabled(false);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    const std::vector<Sent> sent = Sets();
    // An ASSERT, because the loop below uses the same index for the requests, the names and the
    // filters.
    ASSERT_EQ(sent.size(), c.names.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].name, c.names[i]);
      EXPECT_TRUE(Jq(sent[i].body, c.filters[i])) << sent[i].body;
    }
    EXPECT_EQ(host.dialogs, c.told);
    EXPECT_EQ(host.settings.rec.samba.enable, c.sambaAfter);
    EXPECT_EQ(host.settings.rec.nfs.enable, c.nfsAfter);
    // Looking at NFS alone is enough because SAMBA ends switched off in all these cases. A case
    // that leaves SAMBA on would have to be included here.
    EXPECT_EQ(m.enabled, c.nfsAfter != 0) << "the page shows what the camera kept on";
    // The switch-off request carries no password, and that must not wipe the one the camera keeps.
    EXPECT_EQ(Doc("GetSambaSettings")["Password"].asString(), "smb-secret");
  }
}

TEST_F(ServerPageTest, StorageApplySendsTheChosenProtocol) {
  struct Case {
    const char* what;
    std::function<void(StorageModel&)> edit;
    const char* name;  // null: nothing is sent
    const char* filter;
    uint32_t told;
  } cases[] = {
      {"SAMBA unchanged", [](StorageModel&) {}, nullptr, nullptr, 0},
      {"SAMBA with a path that would break a spliced body",
       [](StorageModel& m) {
         m.path = u"a\"b\\";
         m.overwrite = true;
         m.folderSize = u"0500";
       },
       "SetSambaSettings",
       R"(.SambaEnable == true and .Path == "a\"b\\" and .FolderSize == 500 and .OverwriteEnable == true and)"
       R"( .Username == "smb" and (has("Password") | not))",
       txt::kCamSambaSaved},
      {"SAMBA with a new password", [](StorageModel& m) { m.password = u"new"; }, "SetSambaSettings",
       R"(.Password == "new")", txt::kCamSambaSaved},
      {"NFS chosen",
       [](StorageModel& m) {
         m.SetProtocol(StorageModel::kNfs);
         m.folderSize = u"0";
       },
       "SetNFSSettings",
       R"(.NFSEnable == true and .FolderSize == 0 and .Server == "10.0.0.8" and (has("Username") | not))",
       txt::kCamNfsSaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    StorageModel m(host);
    ASSERT_TRUE(m.Load());
    // The edits count on this start: the first three change or keep SAMBA fields without choosing
    // a protocol.
    ASSERT_EQ(m.protocol, StorageModel::kSamba);
    c.edit(m);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    // The result can be ignored, as nothing after it reads the request.
    ExpectOneSet(c.name, c.filter, c.told);
  }
  // The record follows the camera: NFS on now.
  EXPECT_EQ(host.settings.rec.nfs.enable, 1);
  // The record holds the size as text, hence "0" and not the number. Both checks after the loop
  // depend on the NFS case being the last one.
  EXPECT_EQ(host.settings.rec.nfs.folderSize, u"0");
}

TEST_F(ServerPageTest, StorageChecksRefuseBeforeAnythingIsSent) {
  // An empty folder size and one that is no number get different notices but the same field.
  struct Case {
    const char* what;
    std::function<void(StorageModel&)> edit;
    uint32_t told;
    ServerPageModel::Field field;
  } cases[] = {
      {"address 10.0.0.255", [](StorageModel& m) { m.server = u"10.0.0.255"; }, txt::kCamIpPart4Invalid,
       ServerPageModel::kServerField},
      {"no path", [](StorageModel& m) { m.path.clear(); }, txt::kCamPathEmpty, ServerPageModel::kPathField},
      {"no user", [](StorageModel& m) { m.user.clear(); }, txt::kCamUsernameEmpty, ServerPageModel::kAccountField},
      {"no folder size", [](StorageModel& m) { m.folderSize.clear(); }, txt::kCamFolderSizeEmpty,
       ServerPageModel::kFolderSizeField},
      {"a folder size that is no number", [](StorageModel& m) { m.folderSize = u"12abc"; }, txt::kDigitsOnly,
       ServerPageModel::kFolderSizeField},
      {"a folder size that would break a spliced body", [](StorageModel& m) { m.folderSize = u"1, \"x\": 2"; },
       txt::kDigitsOnly, ServerPageModel::kFolderSizeField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    StorageModel m(host);
    ASSERT_TRUE(m.Load());
    // The camera has overwriting off, so this is a real change and only the check can hold Apply
    // back.
    m.overwrite = true;
    c.edit(m);
    ExpectRefused(m, c.told, c.field);
  }
}

TEST_F(ServerPageTest, StorageTestTellsWhatTheCameraFound) {
  // The folder size result matters only once the connection test is OK: OK with TOO_BIG gives the
  // size notice, while ERROR gives the general failure without any size result.
  struct Case {
    const char* knobs;
    uint32_t told;
  } cases[] = {{R"({"testing_result":{"GetSambaTesting":"OK","FolderSizeResult":"OK"}})", txt::kCamStorageTestPassed},
               {R"({"testing_result":{"GetSambaTesting":"OK","FolderSizeResult":"TOO_BIG"}})", txt::kCamFolderSizeTooBig},
               {R"({"testing_result":{"GetSambaTesting":"ERROR"}})", txt::kCamStorageTestFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knobs);
    ASSERT_TRUE(Camera());
    sim->Knobs(c.knobs);
    StorageModel m(host);
    ASSERT_TRUE(m.Load());
    // The form is unedited and the password field empty, so the body carries the stored settings
    // and leaves the password out.
    m.Test();
    ASSERT_TRUE(host.Settle());
    EXPECT_EQ(host.dialogs, std::vector<uint32_t>{c.told});
    const std::vector<Sent> sent = Sets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Jq(sent[0].body, R"(.FolderSize == 2048 and .Server == "10.0.0.7" and (has("Password") | not))"))
        << sent[0].body;
  }
  // NFS has no test.
  StorageModel m(host);
  ASSERT_TRUE(m.Load());
  m.SetProtocol(StorageModel::kNfs);
  m.Test();
  ASSERT_TRUE(host.Settle());
  // The one request counted is the SAMBA test of the last case. The camera was not read again
  // since, so the mark has not moved, and an NFS test would make it two.
  EXPECT_EQ(Sets().size(), 1u);
}

}  // namespace

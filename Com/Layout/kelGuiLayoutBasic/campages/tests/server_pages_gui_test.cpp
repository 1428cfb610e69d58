// The camera details window's E-Mail, FTP and Network storage pages through real input: keys
// typed into the fields, choices made with the keyboard, buttons clicked; the bodies as the
// camera simulator got them, the notices the operator saw, and the pages in each language with
// no text cut off (TRELO_SHOT_DIR=/some/folder keeps a picture of each).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/ServerPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/details_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/ConvertNotify.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {

::testing::Environment* const components =
    ::testing::AddGlobalTestEnvironment(new pagetest::Components(TRELO_PAGE_COMPONENTS));

using pagetest::PumpUntil;

// Expected notices are looked up in the string table by id, so the tests hold no wording of their
// own.
QString Text(uint32_t id) { return gui::LoadString(id, "kelGuiLayoutBasic"); }

// One JSON document, each key naming the request it answers. The tests lean on its values:
// AuthType 2 is where the first Key_Up starts, and SambaEnable and NFSEnable are both 1, which
// makes the storage page open on NFS.
constexpr char kServers[] =
    R"({"GetSMTPSettings":{"AuthType":2,"Port":587,"Server":"smtp.gmail.com","Account":"cam@example.com",)"
    R"("Password":"s3cret!","From":"cam@example.com","To":"ops@example.com","Subject":"Motion"},)"
    R"("GetFtpSettings":{"Port":21,"ServerIP":"10.0.0.9","UserName":"cam","Password":"ftp-secret","FolderPath":"ev"},)"
    R"("GetSambaSettings":{"SambaEnable":1,"FolderSize":2048,"Server":"10.0.0.7","Path":"rec","Username":"smb",)"
    R"("Password":"smb-secret"},)"
    R"("GetNFSSettings":{"NFSEnable":1,"FolderSize":100,"Server":"10.0.0.8","Path":"/export"}})";

// Adds stored server settings, keyboard and mouse helpers and a record of notices to the details
// window fixture. A test opens a page, types and clicks, then compares the bodies the simulator
// received with the notices in told.
class ServerPagesWindowTest : public pagetest::DetailsWindowTest {
 protected:
  void SetUp() override {
    DetailsWindowTest::SetUp();
    // The settings must be in place before a test calls Open, since the tests expect the fields to
    // show them as soon as the page is open.
    sim->Docs(kServers);
  }
  QLineEdit* Edit(int pageId, int id) { return Control<QLineEdit>(pageId, id); }
  // Asks the window for its focus widget instead of calling hasFocus(), which is also false
  // whenever the window is not the active one, as can happen on a test desktop.
  static bool Focused(QWidget* w) { return w->window()->focusWidget() == w; }
  // Clears and fills the field through key events, so validators and edit signals act as they do
  // for an operator; setText() would bypass the validator and not emit textEdited.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  void Click(int pageId, int id) {
    QTest::mouseClick(Control<QAbstractButton>(pageId, id), Qt::LeftButton);
    // Waits until the page's work with the camera has ended, so bodies and notices can be checked
    // right after the call. A timeout is a fatal failure, but ASSERT_TRUE returns only from this
    // helper and the test body runs on.
    ASSERT_TRUE(PumpUntil([&] { return !details->Busy(); }, 30000));
  }
  // The requests of one name the camera got.
  std::vector<Json::Value> Bodies(const std::string& name) {
    // The result is a snapshot in the order the simulator lists the requests. A test must call
    // this again after another Apply to see the new body.
    std::vector<Json::Value> out;
    for (const Json::Value& r : sim->Requests("/json/" + name)) out.push_back(r["body_json"]);
    return out;
  }

  // The notices the operator saw, each answered with its button.
  std::vector<QString> told;
  // Every dialog handed to it is accepted, but only a CConvertNotify leaves its message in told.
  // The member stands after told because members are destroyed in reverse order: the callback goes
  // before the vector it writes to.
  gui::ScopedDialogAnswerer answer{[this](QDialog* d) {
    if (auto* n = dynamic_cast<CConvertNotify*>(d)) told.push_back(n->Message());
    return QDialog::Accepted;
  }};
};

TEST_F(ServerPagesWindowTest, EmailPageKeepsThePasswordHiddenAndSendsWhatWasTyped) {
  ASSERT_TRUE(Open(CdCameraDetails::kEMail));
  const int page = CpEventServer_EMail::kPageId;
  QLineEdit* password = Edit(page, CpEventServer_EMail::kPassword);
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->isVisible());
  EXPECT_TRUE(password->text().isEmpty());
  EXPECT_EQ(password->placeholderText(), Text(txt::kCamPasswordKept));
  for (QLineEdit* e : details->findChildren<QLineEdit*>()) EXPECT_FALSE(e->text().contains("secret")) << e->objectName().toStdString();
  // The settings have no provider field, so the page has to derive entry 1 from the values it
  // loaded.
  EXPECT_EQ(Control<QComboBox>(page, CpEventServer_EMail::kProvider)->currentIndex(), 1);

  // The security alone, chosen with the keyboard (TLS -> SSL), is sent.
  auto* security = Control<QComboBox>(page, CpEventServer_EMail::kSecurity);
  security->setFocus();
  QTest::keyClick(security, Qt::Key_Up);
  // The list position is the AuthType that gets sent: the stored 2 becomes 1 after one Key_Up, and
  // the body below carries 1.
  EXPECT_EQ(security->currentIndex(), 1);
  Click(page, CpEventServer_EMail::kApply);
  auto sets = Bodies("SetSMTPSettings");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["AuthType"].asInt(), 1);
  // An untouched password field leaves the key out of the body altogether, where an empty string
  // could be taken for a new password.
  EXPECT_FALSE(sets[0].isMember("Password"));
  // Comparing the whole list also proves that no other notice appeared since the page was opened.
  EXPECT_EQ(told, std::vector<QString>{Text(txt::kCamSmtpSaved)});

  // A subject with quotes arrives as typed; a wrong port is emptied, focused and sends nothing.
  Type(Edit(page, CpEventServer_EMail::kSubject), "Gate \"1\" moved");
  // 70000 is above the highest port, 65535, yet the field accepts its five digits; the range is
  // checked only on Apply.
  Type(Edit(page, CpEventServer_EMail::kPort), "70000");
  Click(page, CpEventServer_EMail::kApply);
  EXPECT_EQ(told.back(), Text(txt::kCamPortInvalid));
  EXPECT_TRUE(Edit(page, CpEventServer_EMail::kPort)->text().isEmpty());
  EXPECT_TRUE(Focused(Edit(page, CpEventServer_EMail::kPort)));
  // Still the one body from the first Apply, so the refused one never reached the camera.
  EXPECT_EQ(Bodies("SetSMTPSettings").size(), 1u);
  Type(Edit(page, CpEventServer_EMail::kPort), "465");
  Type(password, "n3w");
  Click(page, CpEventServer_EMail::kApply);
  sets = Bodies("SetSMTPSettings");
  ASSERT_EQ(sets.size(), 2u);
  // The subject was typed before the refused Apply, so this also shows that a refusal empties the
  // port alone and keeps the other edits.
  EXPECT_EQ(sets[1]["Subject"].asString(), "Gate \"1\" moved");
  EXPECT_EQ(sets[1]["Port"].asInt(), 465);
  EXPECT_EQ(sets[1]["Password"].asString(), "n3w");
  EXPECT_TRUE(password->text().isEmpty()) << "once stored, the camera keeps it";

  // "Manual" empties server and port; Test asks the camera and says what it found.
  auto* provider = Control<QComboBox>(page, CpEventServer_EMail::kProvider);
  provider->setFocus();
  // Key_Home picks the first entry, index 0, which also sets the security back to 0.
  QTest::keyClick(provider, Qt::Key_Home);
  EXPECT_TRUE(Edit(page, CpEventServer_EMail::kServer)->text().isEmpty());
  EXPECT_EQ(security->currentIndex(), 0);
  Type(Edit(page, CpEventServer_EMail::kServer), "mail.example.org");
  Type(Edit(page, CpEventServer_EMail::kPort), "25");
  Click(page, CpEventServer_EMail::kTest);
  EXPECT_EQ(told.back(), Text(txt::kCamMailTestPassed));
  const Json::Value tests = sim->State()["tests"];
  ASSERT_EQ(tests.size(), 1u);
  // This server was never applied, so the test request must carry what is in the fields and not
  // what the camera has stored.
  EXPECT_EQ(tests[0]["body"]["Server"].asString(), "mail.example.org");
}

TEST_F(ServerPagesWindowTest, FtpPageRefusesAWrongAddressAndPort) {
  ASSERT_TRUE(Open(CdCameraDetails::kFtp));
  const int page = CpEventServer_FTP::kPageId;
  EXPECT_EQ(Edit(page, CpEventServer_FTP::kServer)->text(), "10.0.0.9");
  EXPECT_TRUE(Edit(page, CpEventServer_FTP::kPassword)->text().isEmpty());
  // An address can be written with 255 as its last part, but the page refuses it here and the
  // notice names part 4.
  Type(Edit(page, CpEventServer_FTP::kServer), "10.0.0.255");
  Click(page, CpEventServer_FTP::kApply);
  EXPECT_EQ(told.back(), Text(txt::kCamIpPart4Invalid));
  EXPECT_TRUE(Focused(Edit(page, CpEventServer_FTP::kServer)));
  Type(Edit(page, CpEventServer_FTP::kServer), "10.0.0.10");
  Type(Edit(page, CpEventServer_FTP::kPort), "70000");
  Click(page, CpEventServer_FTP::kApply);
  EXPECT_EQ(told.back(), Text(txt::kCamPortInvalid));
  EXPECT_TRUE(Edit(page, CpEventServer_FTP::kPort)->text().isEmpty());
  // Neither refusal, first for the address and then for the port, sent anything.
  EXPECT_TRUE(Bodies("SetFtpSettings").empty());
  // Letters never get into the address or the port.
  QTest::keyClicks(Edit(page, CpEventServer_FTP::kPort), "2x1");
  // The refused Apply left the field empty, so the keys 2, x and 1 leave exactly "21".
  EXPECT_EQ(Edit(page, CpEventServer_FTP::kPort)->text(), "21");
  Type(Edit(page, CpEventServer_FTP::kPath), "events/gate");
  Click(page, CpEventServer_FTP::kApply);
  const auto sets = Bodies("SetFtpSettings");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["ServerIP"].asString(), "10.0.0.10");
  EXPECT_EQ(sets[0]["FolderPath"].asString(), "events/gate");
  EXPECT_FALSE(sets[0].isMember("Password"));
  EXPECT_EQ(told.back(), Text(txt::kCamFtpSaved));
}

TEST_F(ServerPagesWindowTest, StoragePageShowsTheProtocolsRowsAndDisablesBoth) {
  ASSERT_TRUE(Open(CdCameraDetails::kNetworkStorage));
  const int page = CpEventServer_Storage::kPageId;
  auto* protocol = Control<QComboBox>(page, CpEventServer_Storage::kProtocol);
  QLineEdit* user = Edit(page, CpEventServer_Storage::kUser);
  QAbstractButton* test = Control<QAbstractButton>(page, CpEventServer_Storage::kTest);
  // Both on: it opens on NFS, without the account rows and Test.
  EXPECT_TRUE(Control<QRadioButton>(page, CpEventServer_Storage::kEnable)->isChecked());
  EXPECT_EQ(protocol->currentIndex(), 1);
  EXPECT_FALSE(user->isVisible());
  EXPECT_FALSE(test->isVisible());
  EXPECT_EQ(Edit(page, CpEventServer_Storage::kPath)->text(), "/export");
  // Taken while NFS is shown, as the reference for the move down under Samba and for the exact
  // return afterwards.
  const QRect folderAtNfs = Edit(page, CpEventServer_Storage::kFolderSize)->geometry();
  protocol->setFocus();
  QTest::keyClick(protocol, Qt::Key_Up);
  EXPECT_TRUE(user->isVisible());
  EXPECT_TRUE(test->isVisible());
  EXPECT_EQ(user->text(), "smb");
  EXPECT_EQ(Edit(page, CpEventServer_Storage::kPath)->text(), "rec");
  // The condition is never true, so this simply runs the event loop for 50 ms; the layout needs
  // that to settle before geometry is read or a picture taken.
  PumpUntil([] { return false; }, 50);
  Shot("storage-samba");
  EXPECT_GT(Edit(page, CpEventServer_Storage::kFolderSize)->geometry().top(), folderAtNfs.top()) << "rows below move down";
  QTest::keyClick(protocol, Qt::Key_Down);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Edit(page, CpEventServer_Storage::kFolderSize)->geometry(), folderAtNfs) << "and back";
  Shot("storage-nfs");

  // Disable: the settings go, and both protocols are switched off on the camera.
  QTest::mouseClick(Control<QRadioButton>(page, CpEventServer_Storage::kDisable), Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_FALSE(protocol->isVisible());
  PumpUntil([] { return false; }, 50);
  Shot("storage-disabled");
  Click(page, CpEventServer_Storage::kApply);
  // One Apply sends a request for each protocol, whichever of them the list showed last.
  EXPECT_EQ(Bodies("SetSambaSettings").size(), 1u);
  EXPECT_EQ(Bodies("SetNFSSettings").size(), 1u);
  const Json::Value docs = sim->State()["docs"];
  EXPECT_EQ(docs["GetSambaSettings"]["SambaEnable"].asInt(), 0);
  EXPECT_EQ(docs["GetNFSSettings"]["NFSEnable"].asInt(), 0);
  EXPECT_EQ(told, std::vector<QString>{Text(txt::kCamDisableSaved)});
  // Disable again with neither on: nothing is sent.
  Click(page, CpEventServer_Storage::kApply);
  // The sum stays at the two requests of the first Apply.
  EXPECT_EQ(Bodies("SetSambaSettings").size() + Bodies("SetNFSSettings").size(), 2u);
}

// Each page in each language: every label's text fits its label.
TEST_F(ServerPagesWindowTest, EveryPageInEveryLanguageShowsItsTextsWhole) {
  struct Lang {
    gui::Language language;
    const char* name;
  } langs[] = {{gui::Language::English, "en"},
               {gui::Language::SimplifiedChinese, "zh-cn"},
               {gui::Language::TraditionalChinese, "zh-tw"}};
  struct Page {
    uint32_t item;
    int id;
    const char* name;
  } pages[] = {{CdCameraDetails::kEMail, CpEventServer_EMail::kPageId, "email"},
               {CdCameraDetails::kNetworkStorage, CpEventServer_Storage::kPageId, "storage"},
               {CdCameraDetails::kFtp, CpEventServer_FTP::kPageId, "ftp"}};
  for (const Lang& l : langs) {
    // Set before the pages are opened and kept for all three; the scope ends with this turn of the
    // outer loop, before the next language is set.
    gui::ScopedLanguage language(l.language);
    for (const Page& p : pages) {
      SCOPED_TRACE(std::string(l.name) + " " + p.name);
      ASSERT_TRUE(Open(p.item));
      CameraDetailsPage* shown = details->Page(p.id);
      ASSERT_TRUE(shown->isVisible());
      EXPECT_LE(shown->sizeHint().height(), shown->height()) << "the page fits its area";
      for (QLabel* label : shown->findChildren<QLabel*>()) {
        // Hidden labels, such as the storage page's account rows under NFS, have no width worth
        // checking, and wrapped ones may be narrower than their hint because they continue on the
        // next line.
        if (!label->isVisible() || label->wordWrap()) continue;
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
      }
      // Radio buttons are abstract buttons too, so their texts are measured along with those of
      // the push buttons.
      for (QAbstractButton* b : shown->findChildren<QAbstractButton*>())
        if (b->isVisible()) {
          EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
      // Page and language together keep the names apart, for example "storage-zh-cn".
      Shot(std::string(p.name) + "-" + l.name);
    }
  }
}

}  // namespace

/*
 * Exercises the update code in two halves. The first needs no network: it feeds fixed strings,
 * dates and marker files to the parsing and schedule functions, and drives an UpgradeScheduler
 * through hooks whose clock and answers the test sets under a mutex. The second half talks to the
 * local server run by update_test::Kit and is skipped when the kit cannot start. There a signed
 * package is served and downloaded into a temporary folder, and the tests look at the failure code
 * and at what is left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateHttp.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpgradeScheduler.h"
#include "Com/Layout/kelGuiLayoutBasic/update/tests/update_fixture.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testsupport::RunProcess;
using update::Failure;

namespace {

// Both loops start from an Offer filled with old values, so an expected empty field or 0 shows
// that the parser cleared it. The size 4294967296 is one above the largest uint32_t and gives 0,
// as "12x" and "-5" do. The plain reply "0" clears the offer too.
TEST(UpdateReply, VersionIdSizeAndSignatureInTheServersOrder) {
  struct Case {
    const char* body;
    update::ReplyKind kind;
    const char* version;
    const char* id;
    uint32_t size;
    const char* signature;
  };
  const Case cases[] = {
      {R"({"version":"2.1.0","id":"77","file_size":"1048576","signature":"c2ln"})", update::ReplyKind::kOffer, "2.1.0",
       "77", 1048576, "c2ln"},
      // A missing key ends the reading there: a signature after a missing size is not taken.
      {R"({"version":"2.1.0","id":"77","signature":"c2ln"})", update::ReplyKind::kOffer, "2.1.0", "77", 0, ""},
      {R"({"version":"2.1.0"})", update::ReplyKind::kOffer, "2.1.0", "", 0, ""},
      // Sizes that are not a 32-bit decimal number match no download.
      {R"({"version":"2","id":"1","file_size":"12x"})", update::ReplyKind::kOffer, "2", "1", 0, ""},
      {R"({"version":"2","id":"1","file_size":"4294967296"})", update::ReplyKind::kOffer, "2", "1", 0, ""},
      {R"({"version":"2","id":"1","file_size":"-5"})", update::ReplyKind::kOffer, "2", "1", 0, ""},
      {"0", update::ReplyKind::kNoNewer, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    update::Offer o{"old", "9", 5, "x"};
    EXPECT_EQ(update::ParseVersionReply(c.body, &o), c.kind) << c.body;
    EXPECT_EQ(o.version, c.version) << c.body;
    EXPECT_EQ(o.id, c.id) << c.body;
    EXPECT_EQ(o.fileSize, c.size) << c.body;
    EXPECT_EQ(o.signature, c.signature) << c.body;
  }
  // These are neither an offer nor the plain "0". Even valid JSON is ignored when "version" is
  // absent or a number, or when the top level is an array. Unlike "0", they leave the known
  // version in place.
  for (const char* ignored : {"", "1", "<html>busy</html>", R"({"id":"5"})", R"(["version"])", R"({"version":3})"}) {
    update::Offer o{"old", "9", 5, "x"};
    EXPECT_EQ(update::ParseVersionReply(ignored, &o), update::ReplyKind::kIgnored) << ignored;
    EXPECT_EQ(o.version, "old") << "what was known stays: " << ignored;
  }
}

TEST(UpdateReply, ServerFileNamesStayPlainBaseNames) {
  // The part after the last slash or backslash is what counts, without quotes and line ends:
  // "../../usr/bin/trelo" becomes "trelo". An empty result means no usable name, as for
  // ".profile", ".." and a name holding a control character.
  const std::pair<const char*, const char*> cases[] = {
      {"TreloSetup-2.1.bin", "TreloSetup-2.1.bin"}, {"../../home/op/.profile", ""},
      {"../../usr/bin/trelo", "trelo"},            {"C:\\Temp\\TreloSetup.exe", "TreloSetup.exe"},
      {"\"TreloSetup.bin\"\r\n", "TreloSetup.bin"}, {"/", ""},
      {"..", ""},                                   {"a\x01b", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(update::PlainFileName(in), out) << in;
}

TEST(UpdateReply, OnlyAnAttachmentIsAPackageAndItsNameStaysPlain) {
  // Both headers are needed, the file transfer description and the attachment; with one of them
  // missing the result is empty, meaning no package. When both are there but the name is unusable,
  // as "../../.bashrc" is, the fallback "trelo-update" is used, so a real package still gets a
  // name.
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Description: File Transfer\r\nContent-Disposition: attachment; "
       "filename=TreloSetup-2.1.bin\r\n\r\n",
       "TreloSetup-2.1.bin"},
      // Header names without case, as HTTP has them.
      {"content-description: file transfer\r\ncontent-disposition: attachment; filename=\"a.bin\"\r\n", "a.bin"},
      {"Content-Description: File Transfer\r\nContent-Disposition: attachment; filename=../../.bashrc\r\n",
       "trelo-update"},
      {"Content-Description: File Transfer\r\nContent-Disposition: attachment; filename=/usr/bin/x\r\n", "x"},
      {"Content-Disposition: attachment; filename=a.bin\r\n", ""},
      {"Content-Description: File Transfer\r\n", ""},
      {"", ""},
  };
  for (const auto& [headers, name] : cases) EXPECT_EQ(update::PackageFileName(headers), name) << headers;
}

TEST(UpdateServer, TheSettingNamesTheServerAndHttpsIsTheDefault) {
  // A bare host gets https, while http has to be written out. Blanks around the setting and a
  // final slash are dropped and a port is kept. Another scheme, or a scheme without a host, gives
  // an empty base.
  const std::pair<const char*, const char*> cases[] = {
      {"updates.example.com", "https://updates.example.com"},
      {" https://updates.example.com:8443/ ", "https://updates.example.com:8443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"ftp://updates.example.com", ""},
      {"file:///etc", ""},
      {"https://", ""},
      {"", ""},
  };
  for (const auto& [setting, base] : cases) EXPECT_EQ(update::ServerBase(setting), base) << setting;
  EXPECT_EQ(update::QueryValue("77"), "77");
  EXPECT_EQ(update::QueryValue("1&p=2/../x y"), "1%26p%3D2%2F..%2Fx%20y") << "a server's id cannot add parameters";
}

// ---------------------------------------------------------------- schedule

std::tm At(int year, int month, int day, int hour, int minute) {
  // Going through time_t and back lets localtime_r fill the derived fields as well, such as
  // weekday and daylight saving. Months count from 1 here, so 12 is December.
  const std::time_t at = testsupport::LocalTime(year, month, day, hour, minute);
  std::tm t{};
  localtime_r(&at, &t);
  return t;
}

// 'A' is 65 and 'B' is 66, so "AB" weighs 65 + 660 = 725 seconds, and 725 / 60 gives slot 12:
// 00:12 of day 0. The 777600 seconds are nine days, hence 12960 slots of a minute.
TEST(UpdateSchedule, EachMachineChecksAtItsMinuteOnThreeDaysAMonth) {
  // Only the first six units count, weighted 1, 10, ..., 100000.
  EXPECT_EQ(update::MachineSlot(u"AB", u""), ((65u + 66u * 10) % 777600) / 60);
  // The first pair differs in the seventh unit, which must not count; the host names below differ
  // in the sixth, the last one that does.
  EXPECT_EQ(update::MachineSlot(u"1234567", u"x"), update::MachineSlot(u"123456Z", u"x"));
  EXPECT_NE(update::MachineSlot(u"abcdef", u"host-a"), update::MachineSlot(u"abcdef", u"host-b"));
  // Six units of 65535 weigh 65535 * 111111 = 7281659385, more than 32 bits hold. The slot must
  // stay below 9 * 1440 = 12960 even then.
  EXPECT_LT(update::MachineSlot(u"\uffff\uffff\uffff\uffff\uffff\uffff", u"\uffff\uffff\uffff\uffff\uffff\uffff"),
            12960u);
  struct Case {
    int day, hour, minute;
    bool due;
  } cases[] = {{10, 1, 40, true}, {20, 1, 40, true}, {30, 1, 40, false}, {10, 1, 41, false}, {1, 1, 40, false}};
  // Slot 100 is 01:40 of day 0, which no date has: days 10 and 20.
  for (const Case& c : cases)
    EXPECT_EQ(update::SlotMatches(100, At(2026, 12, c.day, c.hour, c.minute)), c.due) << c.day << " " << c.hour;
  // 1500 / 1440 is day 1 with 60 minutes left, so this slot falls at 01:00 on the 1st and again on
  // the 21st.
  EXPECT_TRUE(update::SlotMatches(1440 + 60, At(2026, 12, 1, 1, 0)));
  EXPECT_TRUE(update::SlotMatches(1440 + 60, At(2026, 12, 21, 1, 0)));
}

TEST(UpdateSchedule, ReminderIsSixHoursLaterIntoTheNextDayOrYear) {
  // 20:30 plus six hours is 26:30, that is 02:30 on the next day; the second case carries through
  // day, month and year at once.
  struct Case {
    std::tm now, expected;
  } cases[] = {{At(2026, 12, 14, 20, 30), At(2026, 12, 15, 2, 30)},
               {At(2026, 12, 31, 23, 59), At(2027, 1, 1, 5, 59)},
               {At(2026, 12, 14, 9, 5), At(2026, 12, 14, 15, 5)}};
  for (const Case& c : cases) {
    const std::tm r = update::RemindAt(c.now);
    EXPECT_TRUE(update::SameMinute(r, c.expected)) << std::asctime(&r);
  }
}

TEST(UpdateSchedule, TheModelFollowsTheMarkerFilesOfTheProgramFolder) {
  testsupport::TempDir folder;
  EXPECT_EQ(update::ModelName(folder.path()), "Trelo-STD");
  testsupport::WriteFile(folder / "qa_testing_model", "");
  EXPECT_EQ(update::ModelName(folder.path()), "test_Trelo");
  // The testing marker is still in the folder, so both files exist for the next line. The files
  // are empty: their presence alone decides.
  testsupport::WriteFile(folder / "developing_model", "");
  EXPECT_EQ(update::ModelName(folder.path()), "dev_Trelo") << "developing wins over testing";
  EXPECT_EQ(update::VersionQuery("Trelo-STD", "1.0.2.7"), "model=Trelo-STD&type=sw&ver=v1.0.2.7");
}

// A scheduler whose clock and questions the test holds: it waits for each pass.
class UpgradeSchedulerTest : public ::testing::Test {
 protected:
  using Answer = update::UpgradeScheduler::Answer;
  // The default slot 12959 is 8 * 1440 + 1439, that is 23:59 of day 8. The fixture's clock stands
  // at noon on the 14th, so the machine's minute cannot start a check unless a test passes its own
  // slot.
  void Start(bool autoUpgrade, uint32_t slot = 12959) {
    auto_ = autoUpgrade;
    update::UpgradeScheduler::Hooks h;
    h.autoUpgrade = [this] { return auto_.load(); };
    h.ask = [this] {
      std::lock_guard<std::mutex> lock(m_);
      ++asked_;
      return answer_;
    };
    h.offer = [this](const update::Offer& o) { Note("offer " + o.version); };
    h.noNewer = [this] { Note("no newer"); };
    h.failed = [this](int32_t) { Note("failed"); };
    // Each read of the clock is counted as a pass. This is how the waiting test thread learns that
    // the scheduler is still going round.
    h.localTime = [this] {
      std::lock_guard<std::mutex> lock(m_);
      ++passes_;
      cv_.notify_all();
      return now_;
    };
    s_.Start(slot, h, 20);
  }
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back(what);
  }
  // Lets the scheduler run a few passes at the time set.
  void Passes(int n = 3) {
    // The count is relative to the reads seen so far. The first read may belong to a round begun
    // before the test changed something, so waiting for several gives the change time to take
    // effect.
    std::unique_lock<std::mutex> lock(m_);
    const int until = passes_ + n;
    // The time limit turns a stuck scheduler into a failure instead of a hang. A fatal assertion
    // in a helper leaves the helper alone; the calling test goes on.
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return passes_ >= until; }));
  }
  int Asked() {
    std::lock_guard<std::mutex> lock(m_);
    return asked_;
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }
  // Answer and time change under one lock. Tests pass answer_ or now_ back in to change the other
  // one; assigning a member to itself does no harm here.
  void Set(const Answer& a, const std::tm& now) {
    std::lock_guard<std::mutex> lock(m_);
    answer_ = a;
    now_ = now;
  }

  std::mutex m_;
  std::condition_variable cv_;
  int passes_ = 0, asked_ = 0;
  Answer answer_{0, update::ReplyKind::kNoNewer, {}};
  std::tm now_ = At(2026, 12, 14, 12, 0);
  std::vector<std::string> seen_;
  // Atomic because a test may switch it while the scheduler is running and reading it through the
  // hook, without m_.
  std::atomic<bool> auto_{true};
  // Declared last and so destroyed first, while the mutex, the condition and the records that its
  // hooks use still exist.
  update::UpgradeScheduler s_;
};

TEST_F(UpgradeSchedulerTest, WithAutomaticChecksOffOnlyTheOperatorsCheckRunsAndIsAnswered) {
  Start(false);
  Passes();
  EXPECT_EQ(Asked(), 0) << "no check at start with automatic checks off";
  s_.CheckNow();
  Passes();
  EXPECT_EQ(Asked(), 1);
  EXPECT_EQ(Seen(), std::vector<std::string>{"no newer"}) << "the operator asked: told there is none";
  // The failing answer has to be in place before CheckNow(), or the check could still get the
  // earlier "no newer".
  Set({update::kHttpFailed, update::ReplyKind::kIgnored, {}}, now_);
  s_.CheckNow();
  Passes();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"no newer", "failed"}));
  EXPECT_FALSE(s_.Busy());
}

TEST_F(UpgradeSchedulerTest, TheCheckAtStartIsSilentAndAnOfferHoldsTheNextUntilAnswered) {
  Answer offer{0, update::ReplyKind::kOffer, {"2.1.0", "77", 9, "c2ln"}};
  // The check at start gets a failure, so the silence expected below is not due to a lack of
  // anything to report.
  Set({update::kHttpFailed, update::ReplyKind::kIgnored, {}}, now_);
  Start(true);
  Passes();
  EXPECT_EQ(Asked(), 1) << "one check right after start";
  EXPECT_TRUE(Seen().empty()) << "a failed or empty check nobody asked for stays silent";

  Set(offer, now_);
  s_.CheckNow();
  Passes();
  EXPECT_EQ(Seen(), std::vector<std::string>{"offer 2.1.0"});
  EXPECT_TRUE(s_.Busy());
  // This request is not lost while the offer stands. It waits through the answer and the download,
  // and raises the count from 2 to 3 after DownloadFailed().
  s_.CheckNow();
  Passes();
  EXPECT_EQ(Asked(), 2) << "no second check while the offer stands";
  s_.OfferAnswered(update::OfferAnswer::kDownload);
  Passes();
  EXPECT_EQ(Asked(), 2) << "nor while its download runs";
  s_.DownloadFailed();
  Passes();
  EXPECT_EQ(Asked(), 3) << "the operator's waiting check runs once the download failed";
  // The third check brought the same offer again, so it needs an answer of its own before Busy()
  // turns false.
  s_.OfferAnswered(update::OfferAnswer::kCancel);
  EXPECT_FALSE(s_.Busy());
}

TEST_F(UpgradeSchedulerTest, TheMachinesMinuteAndTheReminderBringTheOfferBackOnce) {
  Set({0, update::ReplyKind::kOffer, {"2.1.0", "77", 9, "c2ln"}}, At(2026, 12, 14, 20, 30));
  Start(true, 100);
  Passes();
  ASSERT_EQ(Asked(), 1);
  // Answered while the clock still shows 20:30, which puts the reminder at 02:30 on the 15th.
  // Moving the clock first would move the reminder.
  s_.OfferAnswered(update::OfferAnswer::kRemindLater);
  Set(answer_, At(2026, 12, 15, 2, 29));
  Passes();
  EXPECT_EQ(Asked(), 1) << "not before the reminder";
  Set(answer_, At(2026, 12, 15, 2, 30));
  Passes();
  EXPECT_EQ(Asked(), 2) << "six hours later";
  s_.OfferAnswered(update::OfferAnswer::kCancel);
  // The clock still stands at 02:30, so the reminder's minute matches on every one of these passes
  // and must not fire again.
  Passes(5);
  EXPECT_EQ(Asked(), 2) << "a declined offer does not come back within the same minute";

  Set(answer_, At(2026, 12, 20, 1, 40));  // slot 100: day 20, 01:40
  Passes();
  EXPECT_EQ(Asked(), 3);
  s_.OfferAnswered(update::OfferAnswer::kCancel);
  Passes(5);
  EXPECT_EQ(Asked(), 3);
  auto_ = false;
  // The 10th at 01:40 matches slot 100 as well, so the switch is the one thing that holds this
  // check back.
  Set(answer_, At(2027, 1, 10, 1, 40));
  Passes();
  EXPECT_EQ(Asked(), 3) << "the machine's minute with automatic checks off";
}

// ---------------------------------------------------------------- the server

class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A skip raised in SetUp() keeps the test body from running, so the tests may rely on a
    // started server and a signed offer.
    if (!kit_.Start(&why)) GTEST_SKIP() << why;
    kit_.Serve("TreloSetup.bin", update_test::Kit::Package(300 * 1024));
    std::string tampered = update_test::Kit::Package(300 * 1024);
    // One bit changes in byte 153600 of 307200. The size stays the same, so a size comparison
    // cannot catch it and the signature has to.
    tampered[tampered.size() / 2] ^= 1;
    kit_.Serve("Tampered.bin", tampered);
    // Comes after Serve(), because the offer takes its size and signature from the file on the
    // server.
    offer_ = kit_.Offer("TreloSetup.bin");
  }
  size_t LeftInDownloads() {
    size_t n = 0;
    // Folders count as well as files, so an empty folder left behind by a failed download is
    // noticed.
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(downloads_.path())) ++n;
    return n;
  }

  update_test::Kit kit_;
  testsupport::TempDir downloads_;
  update::Offer offer_;
};

class RecordingClient : public update::CHttpCurlClientApiBase {
 public:
  int responses = 0;
  std::string body, headers;

 protected:
  // Both views are copied into strings, since the test reads them after the request has returned.
  void OnResponse(std::string_view h, std::string_view b) override {
    ++responses;
    headers = h;
    body = b;
  }
};

TEST_F(UpdateServerTest, TheVersionQuestionIsAFormAndOnlyA200WithABodyIsRead) {
  RecordingClient client;
  EXPECT_EQ(client.Request("/trelo/lastfwlist.php", "x"), update::kNoServer) << "no server set";
  client.SetServer(text::Utf8ToUtf16(kit_.Base()));
  // One client runs through the cases in order, so `responses` is a running total: it reaches 2
  // with the second case and stays there, as an empty body or an error status must not reach
  // OnResponse().
  struct Case {
    const char* reply;  // null: the server's default "0"
    int32_t result;
    int responses;
    const char* body;
  } cases[] = {
      {nullptr, 0, 1, "0"},
      {R"({"version":"2.1.0","id":"77","file_size":"9"})", 0, 2, R"({"version":"2.1.0","id":"77","file_size":"9"})"},
      {"", 0, 2, nullptr},  // a 200 without a body is not read
      {"status 401", update::kNotAuthorised, 2, nullptr},
      {"status 500", update::kHttpFailed, 2, nullptr},
      {"status 404", update::kHttpFailed, 2, nullptr},
  };
  for (const Case& c : cases) {
    if (c.reply) kit_.Say("version-reply", c.reply);
    EXPECT_EQ(client.Request("/trelo/lastfwlist.php", "model=Trelo-STD&type=sw&ver=v1.0.0.1"), c.result) << c.reply;
    EXPECT_EQ(client.responses, c.responses) << c.reply;
    if (c.body) {
      EXPECT_EQ(client.body, c.body);
    }
  }
  // Still the headers of the last reply that was read; the failed requests after it did not
  // replace them.
  EXPECT_NE(client.headers.find("200"), std::string::npos);
  EXPECT_EQ(kit_.Posted().substr(0, kit_.Posted().find('\n')), "model=Trelo-STD&type=sw&ver=v1.0.0.1");
  // One byte above the limit, with status 200, so the length alone makes the request fail.
  kit_.Say("version-reply", std::string(update::kMaxReplyBytes + 1, 'x'));
  EXPECT_EQ(client.Request("/trelo/lastfwlist.php", "x"), update::kHttpFailed) << "no version reply is that long";

  RecordingClient gone;
  // A free port has no listener, so the connection itself fails and OnResponse() is not called.
  gone.SetServer(u"http://127.0.0.1:" + text::Utf8ToUtf16(std::to_string(testsupport::FreeLoopbackPort())));
  EXPECT_EQ(gone.Request("/trelo/lastfwlist.php", "x"), update::kHttpFailed);
  EXPECT_EQ(gone.responses, 0);
}

TEST_F(UpdateServerTest, OnlyTheMakersWholeFileIsKeptAndEverythingElseIsDeleted) {
  // Each of these offers differs from the good one in a single field, which ties the expected
  // failure to that field. The stranger's signature is a real one over the right file, made with
  // the wrong key.
  update::Offer unsigned_offer = offer_;
  unsigned_offer.signature.clear();
  update::Offer foreign = offer_;
  foreign.signature = kit_.Sign("stranger", kit_.Served("TreloSetup.bin"));
  update::Offer garbled = offer_;
  garbled.signature = "not base 64!";
  update::Offer huge = offer_;
  huge.fileSize = update::kMaxPackageBytes + 1;
  // A well-formed public key of another algorithm must be told apart from a missing key: kBadKey,
  // not kNoKey.
  testsupport::RunProcess({"openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                           kit_.Keys() / "rsa.pem"});
  const std::string rsa = testsupport::RunProcess({"openssl", "pkey", "-in", kit_.Keys() / "rsa.pem", "-pubout"}).out;
  struct Case {
    const char* what;
    std::string path;
    update::Offer offer;
    std::string key;
    Failure expected;
  };
  const Case cases[] = {
      {"a changed file", "Tampered.bin", offer_, kit_.Key("maker"), Failure::kBadSignature},
      {"another signer", "TreloSetup.bin", foreign, kit_.Key("maker"), Failure::kBadSignature},
      {"a garbled signature", "TreloSetup.bin", garbled, kit_.Key("maker"), Failure::kBadSignature},
      {"no signature", "TreloSetup.bin", unsigned_offer, kit_.Key("maker"), Failure::kNoSignature},
      {"no key set", "TreloSetup.bin", offer_, "", Failure::kNoKey},
      {"a key of another kind", "TreloSetup.bin", offer_, rsa, Failure::kBadKey},
      {"more than a package may be", "TreloSetup.bin", huge, kit_.Key("maker"), Failure::kWrongSize},
      {"a dropped connection", "short/TreloSetup.bin", offer_, kit_.Key("maker"), Failure::kDownload},
      {"more than offered", "long/TreloSetup.bin", offer_, kit_.Key("maker"), Failure::kDownload},
      {"not a package", "plain/TreloSetup.bin", offer_, kit_.Key("maker"), Failure::kDownload},
      {"not on the server", "Gone.bin", offer_, kit_.Key("maker"), Failure::kDownload},
  };
  // Whatever the reason, a failure must give no path, leave neither file nor folder behind, and
  // have a message to show.
  for (const Case& c : cases) {
    const update::Download d = update::DownloadVerified(kit_.Url(c.path), c.offer, c.key, downloads_.path());
    EXPECT_EQ(d.failure, c.expected) << c.what << ": " << update::Describe(d.failure);
    EXPECT_TRUE(d.path.empty()) << c.what;
    EXPECT_EQ(LeftInDownloads(), 0u) << c.what << ": the file must be gone";
    EXPECT_NE(update::MessageId(d.failure), 0u);
  }

  // The maker's file, whole: kept in a folder of the operator's own, under the plain name the
  // server gave, runnable by the operator alone.
  kit_.Say("served-name", "../../bin/TreloSetup.bin");
  const update::Download d =
      update::DownloadVerified(kit_.Url("TreloSetup.bin"), offer_, kit_.Key("maker"), downloads_.path());
  ASSERT_EQ(d.failure, Failure::kNone) << update::Describe(d.failure);
  EXPECT_EQ(fs::path(d.path).parent_path(), fs::path(d.folder));
  EXPECT_EQ(fs::path(d.path).filename(), "TreloSetup.bin");
  EXPECT_EQ(fs::path(d.folder).parent_path(), fs::path(downloads_.path()));
  EXPECT_EQ(testsupport::ReadFile(d.path), testsupport::ReadFile(kit_.Served("TreloSetup.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(d.folder.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions; 0700 leaves group and
  // others without access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(d.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  update::Discard(d);
  EXPECT_EQ(LeftInDownloads(), 0u);
}

// Updates come only from the server the setting names: a redirect within it is followed, one to
// another host or scheme is refused and said in the log, and nothing from there is kept.
TEST_F(UpdateServerTest, ARedirectAwayFromTheServerIsRefused) {
  // Searches from the end, because the first colon of the base belongs to "http:".
  const std::string port = kit_.Base().substr(kit_.Base().rfind(':') + 1);
  auto movedTo = [](const std::string& url) { return "moved/TreloSetup.bin?to=" + update::QueryValue(url); };
  struct Case {
    const char* what;
    std::string path;
    Failure expected;
    std::string logged;  // empty: no refusal
  };
  const Case cases[] = {
      {"within the server", "moved/TreloSetup.bin", Failure::kNone, ""},
      {"to another host", movedTo("http://localhost:" + port + "/TreloSetup.bin"), Failure::kDownload,
       "redirect to http://localhost:" + port + "/TreloSetup.bin refused"},
      {"to another scheme", movedTo("https://127.0.0.1:" + port + "/TreloSetup.bin"), Failure::kDownload,
       "redirect to https://127.0.0.1:" + port + "/TreloSetup.bin refused"},
  };
  for (const Case& c : cases) {
    // The refusal is written to stderr. The capture is ended right after the call, so each case
    // reads its own text.
    testing::internal::CaptureStderr();
    const update::Download d = update::DownloadVerified(kit_.Url(c.path), offer_, kit_.Key("maker"), downloads_.path());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.failure, c.expected) << c.what << ": " << update::Describe(d.failure);
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("refused"), std::string::npos) << c.what << ": " << log;
      EXPECT_EQ(testsupport::ReadFile(d.path), testsupport::ReadFile(kit_.Served("TreloSetup.bin"))) << c.what;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
      EXPECT_TRUE(d.path.empty()) << c.what;
    }
    update::Discard(d);
    EXPECT_EQ(LeftInDownloads(), 0u) << c.what;
  }
}

TEST_F(UpdateServerTest, TheDownloadShowsItsProgressAndStopsWhenCancelled) {
  std::vector<std::pair<uint64_t, uint64_t>> steps;
  std::atomic<int32_t> cancel{0};
  update::Transfer transfer;
  transfer.cancel = &cancel;
  transfer.progress = [&](uint64_t done, uint64_t total) { steps.emplace_back(done, total); };
  const update::Download d =
      update::DownloadVerified(kit_.Url("slow/TreloSetup.bin"), offer_, kit_.Key("maker"), downloads_.path(), transfer);
  ASSERT_EQ(d.failure, Failure::kNone) << update::Describe(d.failure);
  // Discarded at once, because the last line of this test counts what is in the folder and must
  // see the cancelled download alone.
  update::Discard(d);
  ASSERT_FALSE(steps.empty());
  size_t between = 0;
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_GE(steps[i].first, steps[i - 1].first) << "progress never goes back";
    // Counts the steps strictly between 0 and the full 307200 bytes; a bar that jumped from empty
    // to full would give none.
    if (steps[i].first > 0 && steps[i].first < offer_.fileSize) ++between;
  }
  EXPECT_GT(between, 0u) << "the bar moves while the pieces arrive";
  EXPECT_EQ(steps.back().first, offer_.fileSize);
  EXPECT_EQ(steps.back().second, offer_.fileSize);

  // Cancelled once the first pieces arrived: a failure, nothing kept, and the flag taken.
  transfer.progress = [&](uint64_t done, uint64_t) {
    if (done > 0) cancel = 1;
  };
  const update::Download cancelled =
      update::DownloadVerified(kit_.Url("slow/TreloSetup.bin"), offer_, kit_.Key("maker"), downloads_.path(), transfer);
  EXPECT_EQ(cancelled.failure, Failure::kDownload);
  EXPECT_EQ(cancel.load(), 0) << "the next download starts afresh";
  EXPECT_EQ(LeftInDownloads(), 0u);
}

TEST_F(UpdateServerTest, AFileAlreadyOnDiskIsCheckedTheSameWay) {
  EXPECT_EQ(update::VerifyInstaller(kit_.Served("TreloSetup.bin"), offer_, kit_.Key("maker")), Failure::kNone);
  EXPECT_EQ(update::VerifyInstaller(kit_.Served("Tampered.bin"), offer_, kit_.Key("maker")), Failure::kBadSignature);
  update::Offer shorter = offer_;
  // The offer says 307199 bytes for a file of 307200. The signature still fits the file, so
  // kWrongSize shows that the size is judged in its own right.
  shorter.fileSize -= 1;
  EXPECT_EQ(update::VerifyInstaller(kit_.Served("TreloSetup.bin"), shorter, kit_.Key("maker")), Failure::kWrongSize);
}

}  // namespace

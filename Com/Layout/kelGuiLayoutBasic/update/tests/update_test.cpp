#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testsupport::RunProcess;
using update::Failure;

namespace {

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
  for (const char* ignored : {"", "1", "<html>busy</html>", R"({"id":"5"})", R"(["version"])", R"({"version":3})"}) {
    update::Offer o{"old", "9", 5, "x"};
    EXPECT_EQ(update::ParseVersionReply(ignored, &o), update::ReplyKind::kIgnored) << ignored;
    EXPECT_EQ(o.version, "old") << "what was known stays: " << ignored;
  }
}

TEST(UpdateReply, ServerFileNamesStayPlainBaseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"TreloSetup-2.1.bin", "TreloSetup-2.1.bin"}, {"../../home/op/.profile", ""},
      {"../../usr/bin/trelo", "trelo"},            {"C:\\Temp\\TreloSetup.exe", "TreloSetup.exe"},
      {"\"TreloSetup.bin\"\r\n", "TreloSetup.bin"}, {"/", ""},
      {"..", ""},                                   {"a\x01b", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(update::PlainFileName(in), out) << in;
}

// The maker's keys made with the openssl tool, files signed the way the maker signs them, and
// an update server serving them.
class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::OnPath("openssl") || !testsupport::OnPath("python3")) GTEST_SKIP() << "needs openssl and python3";
    for (const char* k : {"maker", "stranger"}) {
      ASSERT_EQ(Run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", keys_ / (std::string(k) + ".pem")}), 0);
      ASSERT_EQ(Run({"openssl", "pkey", "-in", keys_ / (std::string(k) + ".pem"), "-pubout", "-out",
                     keys_ / (std::string(k) + ".pub")}),
                0);
    }
    ASSERT_EQ(Run({"openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                   keys_ / "rsa.pem"}),
              0);
    ASSERT_EQ(Run({"openssl", "pkey", "-in", keys_ / "rsa.pem", "-pubout", "-out", keys_ / "rsa.pub"}), 0);
    std::string bytes(300 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    testsupport::WriteFile(served_ / "TreloSetup.bin", bytes);
    bytes[bytes.size() / 2] ^= 1;
    testsupport::WriteFile(served_ / "Tampered.bin", bytes);
    offer_ = {"2.1.0", "77", static_cast<uint32_t>(bytes.size()), Sign("maker", served_ / "TreloSetup.bin")};
    peer_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"python3", std::getenv("TRELO_UPDATE_PEER"), served_.path()});
    const std::string line =
        peer_->WaitForLine([](const std::string& l) { return l.rfind("port ", 0) == 0; }, std::chrono::seconds(10));
    ASSERT_FALSE(line.empty()) << "the update server did not start";
    base_ = "http://127.0.0.1:" + line.substr(5) + "/";
  }

  int Run(const std::vector<std::string>& argv) {
    const auto r = RunProcess(argv);
    if (r.exit_code != 0) ADD_FAILURE() << argv[0] << " " << argv[1] << ": " << r.err;
    return r.exit_code;
  }
  // Ed25519 over the file's SHA-256, in base 64.
  std::string Sign(const std::string& key, const std::string& file) {
    Run({"openssl", "dgst", "-sha256", "-binary", "-out", keys_ / "digest", file});
    Run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", keys_ / (key + ".pem"), "-in", keys_ / "digest", "-out",
         keys_ / "sig"});
    const auto r = RunProcess({"openssl", "base64", "-A", "-in", keys_ / "sig"});
    return r.out;
  }
  std::string Key(const std::string& name) { return testsupport::ReadFile(keys_ / (name + ".pub")); }
  size_t LeftInDownloads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(downloads_.path())) ++n;
    return n;
  }

  testsupport::TempDir keys_, served_, downloads_;
  update::Offer offer_;
  std::unique_ptr<testsupport::ChildProcess> peer_;
  std::string base_;
};

TEST_F(UpdateDownload, OnlyTheMakersWholeFileIsKeptAndEverythingElseIsDeleted) {
  update::Offer unsigned_offer = offer_;
  unsigned_offer.signature.clear();
  update::Offer foreign = offer_;
  foreign.signature = Sign("stranger", served_ / "TreloSetup.bin");
  update::Offer garbled = offer_;
  garbled.signature = "not base 64!";
  struct Case {
    const char* what;
    std::string path;
    update::Offer offer;
    std::string key;
    Failure expected;
  };
  const Case cases[] = {
      {"a changed file", "Tampered.bin", offer_, Key("maker"), Failure::kBadSignature},
      {"another signer", "TreloSetup.bin", foreign, Key("maker"), Failure::kBadSignature},
      {"a garbled signature", "TreloSetup.bin", garbled, Key("maker"), Failure::kBadSignature},
      {"no signature", "TreloSetup.bin", unsigned_offer, Key("maker"), Failure::kNoSignature},
      {"no key set", "TreloSetup.bin", offer_, "", Failure::kNoKey},
      {"a key of another kind", "TreloSetup.bin", offer_, Key("rsa"), Failure::kBadKey},
      {"a dropped connection", "short/TreloSetup.bin", offer_, Key("maker"), Failure::kDownload},
      {"more than offered", "long/TreloSetup.bin", offer_, Key("maker"), Failure::kDownload},
      {"not on the server", "Gone.bin", offer_, Key("maker"), Failure::kDownload},
  };
  for (const Case& c : cases) {
    const update::Download d = update::DownloadVerified(base_ + c.path, "TreloSetup.bin", c.offer, c.key,
                                                        downloads_.path());
    EXPECT_EQ(d.failure, c.expected) << c.what << ": " << update::Describe(d.failure);
    EXPECT_TRUE(d.path.empty()) << c.what;
    EXPECT_EQ(LeftInDownloads(), 0u) << c.what << ": the file must be gone";
    EXPECT_NE(update::MessageId(d.failure), 0u);
  }

  // The maker's file, whole: kept in a folder of the operator's own, under the plain name.
  const update::Download d =
      update::DownloadVerified(base_ + "TreloSetup.bin", "../../bin/TreloSetup.bin", offer_, Key("maker"),
                               downloads_.path());
  ASSERT_EQ(d.failure, Failure::kNone) << update::Describe(d.failure);
  EXPECT_EQ(fs::path(d.path).parent_path(), fs::path(d.folder));
  EXPECT_EQ(fs::path(d.path).filename(), "TreloSetup.bin");
  EXPECT_EQ(fs::path(d.folder).parent_path(), fs::path(downloads_.path()));
  EXPECT_EQ(testsupport::ReadFile(d.path), testsupport::ReadFile(served_ / "TreloSetup.bin"));
  struct stat st {};
  ASSERT_EQ(::stat(d.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(d.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  update::Discard(d);
  EXPECT_EQ(LeftInDownloads(), 0u);
}

TEST_F(UpdateDownload, AServerThatIsGoneIsADownloadFailure) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/TreloSetup.bin";
  const update::Download d = update::DownloadVerified(url, "TreloSetup.bin", offer_, Key("maker"), downloads_.path());
  EXPECT_EQ(d.failure, Failure::kDownload);
  EXPECT_EQ(LeftInDownloads(), 0u);
}

TEST_F(UpdateDownload, AFileAlreadyOnDiskIsCheckedTheSameWay) {
  EXPECT_EQ(update::VerifyInstaller(served_ / "TreloSetup.bin", offer_, Key("maker")), Failure::kNone);
  EXPECT_EQ(update::VerifyInstaller(served_ / "Tampered.bin", offer_, Key("maker")), Failure::kBadSignature);
  update::Offer shorter = offer_;
  shorter.fileSize -= 1;
  EXPECT_EQ(update::VerifyInstaller(served_ / "TreloSetup.bin", shorter, Key("maker")), Failure::kWrongSize);
}

}  // namespace

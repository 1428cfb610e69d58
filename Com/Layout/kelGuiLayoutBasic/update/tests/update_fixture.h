// The maker's keys made with the openssl tool, packages signed the way the maker signs them, and
// an update server (update_peer.py) serving them from a folder. For the update tests of this
// folder and of the component object.
//
//   update_test::Kit kit;                      // skips the test without openssl and the system Python
//   kit.Serve("TreloSetup.bin", bytes);        // and kit.Offer("TreloSetup.bin") to offer it
//   kit.Url("slow/TreloSetup.bin");  kit.Say("version-reply", "0");
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "tests/support/test_support.h"

namespace update_test {

class Kit {
 public:
  // False (with the reason in `why`) when the tools are missing or the server does not start.
  bool Start(std::string* why) {
    if (!testsupport::OnPath("openssl") || ::access(testsupport::kPython, X_OK) != 0) {
      *why = std::string("needs openssl and ") + testsupport::kPython;
      return false;
    }
    for (const char* k : {"maker", "stranger"}) {
      if (!Run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", keys_ / (std::string(k) + ".pem")}) ||
          !Run({"openssl", "pkey", "-in", keys_ / (std::string(k) + ".pem"), "-pubout", "-out",
                keys_ / (std::string(k) + ".pub")})) {
        *why = "openssl could not make a key";
        return false;
      }
    }
    peer_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{testsupport::kPython, std::getenv("TRELO_UPDATE_PEER"), served_.path()});
    const std::string line =
        peer_->WaitForLine([](const std::string& l) { return l.rfind("port ", 0) == 0; }, std::chrono::seconds(10));
    if (line.empty()) {
      *why = "the update server did not start";
      return false;
    }
    base_ = "http://127.0.0.1:" + line.substr(5);
    return true;
  }

  // Puts a file on the server.
  void Serve(const std::string& name, const std::string& bytes) { testsupport::WriteFile(served_ / name, bytes); }
  // Sets one of the server's answers (see update_peer.py).
  void Say(const std::string& file, const std::string& text) { testsupport::WriteFile(served_ / file, text); }
  std::string Posted() const { return testsupport::ReadFile(served_ / "posted"); }
  // The offer of a served file, signed by `signer`.
  update::Offer Offer(const std::string& name, const std::string& signer = "maker") {
    const std::string bytes = testsupport::ReadFile(served_ / name);
    return {"2.1.0", name, static_cast<uint32_t>(bytes.size()), Sign(signer, served_ / name)};
  }
  // Ed25519 over the file's SHA-256, in base 64.
  std::string Sign(const std::string& key, const std::string& file) {
    Run({"openssl", "dgst", "-sha256", "-binary", "-out", keys_ / "digest", file});
    Run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", keys_ / (key + ".pem"), "-in", keys_ / "digest", "-out",
         keys_ / "sig"});
    return testsupport::RunProcess({"openssl", "base64", "-A", "-in", keys_ / "sig"}).out;
  }
  std::string Key(const std::string& name) const { return testsupport::ReadFile(keys_ / (name + ".pub")); }
  const std::string& Base() const { return base_; }
  std::string Url(const std::string& path) const { return base_ + "/" + path; }
  std::string Served(const std::string& name) const { return served_ / name; }
  const testsupport::TempDir& Keys() const { return keys_; }

  // Bytes that are no text: a package of `size` bytes.
  static std::string Package(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
  }

 private:
  bool Run(const std::vector<std::string>& argv) {
    const auto r = testsupport::RunProcess(argv);
    if (r.exit_code != 0) ADD_FAILURE() << argv[0] << " " << argv[1] << ": " << r.err;
    return r.exit_code == 0;
  }

  testsupport::TempDir keys_, served_;
  std::unique_ptr<testsupport::ChildProcess> peer_;
  std::string base_;
};

}  // namespace update_test

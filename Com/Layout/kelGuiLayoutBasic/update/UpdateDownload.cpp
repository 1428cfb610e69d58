/*
 * Reads the server's version reply and fetches the offered package, which is made executable only
 * when its size and Ed25519 signature match. ParseVersionReply fills the Offer; DownloadVerified
 * refuses one that could not be checked, downloads into a fresh folder, takes the file's name from
 * the reply headers and hands the file to VerifyInstaller. Refusals and errors come back as one
 * Failure value, which Describe turns into trace text and MessageId into a string id. After a
 * success the folder remains for the caller to remove with Discard; after a failure Discard has
 * already been called.
 */
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <json/json.h>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace update {
namespace {

constexpr size_t kEd25519SignatureBytes = 64;
constexpr const char* kFallbackName = "trelo-update";

// Base64 may be wrapped over lines, so breaks and spaces are dropped first. Empty or undecodable
// text gives no bytes, which VerifyInstaller's length check reports as kBadSignature.
std::vector<unsigned char> FromBase64(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  if (clean.empty()) return {};
  int n = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes(
      Base64Decode(clean.data(), static_cast<int>(clean.size()), &n), &std::free);
  if (!bytes) return {};
  return std::vector<unsigned char>(bytes.get(), bytes.get() + n);
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Failure LoadKey(const std::string& pem, Key* key) {
  if (pem.find_first_not_of(" \t\r\n") == std::string::npos) return Failure::kNoKey;
  // The BIO reads pem in place without copying it, and is freed before pem can go away.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return Failure::kBadKey;
  key->reset(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  // Only the maker's kind of key: an RSA or EC key in the setting would otherwise verify
  // signatures made under rules nobody checked here.
  if (!*key || EVP_PKEY_id(key->get()) != EVP_PKEY_ED25519) return Failure::kBadKey;
  return Failure::kNone;
}

bool FileSha256(const std::string& path, std::array<unsigned char, 32>* digest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  std::vector<char> buffer(1 << 16);
  // The last read usually falls short and ends the loop, yet its bytes count: 70000 bytes come as
  // 65536 and 4464.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount())) != 1)
      return false;
  }
  if (in.bad()) return false;
  unsigned int len = 0;
  return EVP_DigestFinal_ex(ctx.get(), digest->data(), &len) == 1 && len == digest->size();
}

}  // namespace

// A reply of "0" clears the offer, while an ignored one leaves it as it was. The optional fields
// nest: file_size is read only beside a string id, and signature only beside a string file_size.
// What is left out stays 0 or empty, and DownloadVerified refuses such an offer.
ReplyKind ParseVersionReply(std::string_view body, Offer* offer) {
  if (body == "0") {
    *offer = Offer{};
    return ReplyKind::kNoNewer;
  }
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (body.empty() || !reader->parse(body.data(), body.data() + body.size(), &root, &errors) || !root.isObject() ||
      !root.isMember("version") || !root["version"].isString())
    return ReplyKind::kIgnored;
  Offer o;
  o.version = root["version"].asString();
  if (root.isMember("id") && root["id"].isString()) {
    o.id = root["id"].asString();
    if (root.isMember("file_size") && root["file_size"].isString()) {
      const std::string size = root["file_size"].asString();
      // Decimal digits only, and within 32 bits: a size the reply cannot mean stays 0, which
      // no download matches.
      if (!size.empty() && size.size() <= 10 && size.find_first_not_of("0123456789") == std::string::npos) {
        // Ten digits fit in 64 bits, so stoull cannot throw; 4294967295 is kept, while 4294967296
        // leaves the size 0.
        const uint64_t v = std::stoull(size);
        if (v <= UINT32_MAX) o.fileSize = static_cast<uint32_t>(v);
      }
      if (root.isMember("signature") && root["signature"].isString()) o.signature = root["signature"].asString();
    }
  }
  *offer = o;
  return ReplyKind::kOffer;
}

const char* Describe(Failure f) {
  switch (f) {
    case Failure::kNone: return "verified";
    case Failure::kNoKey: return "no update key is set";
    case Failure::kBadKey: return "the update key is not an Ed25519 public key";
    case Failure::kNoSignature: return "the offer carries no signature";
    case Failure::kBadSignature: return "the signature does not match the file";
    case Failure::kWrongSize: return "the file is not the offered size";
    case Failure::kDownload: return "the download failed";
    case Failure::kCannotWrite: return "the file could not be written";
  }
  return "?";
}

// The key and signature failures share one message; the trace has the exact reason.
uint32_t MessageId(Failure f) {
  switch (f) {
    case Failure::kWrongSize:
    case Failure::kDownload: return txt::kUpdateNotFullyDownloaded;
    case Failure::kCannotWrite: return txt::kUpdateSaveFailed;
    default: return txt::kUpdateNotVerified;
  }
}

// Reduces a name sent by the server to a bare file name: "../../a.run" becomes "a.run". An empty
// result means the name is unusable.
std::string PlainFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n' || name.back() == '"'))
    name.remove_suffix(1);
  while (!name.empty() && (name.front() == '"' || name.front() == ' ')) name.remove_prefix(1);
  if (name.empty() || name.front() == '.') return {};
  // The cast keeps UTF-8 bytes from 0x80 up from counting as negative and so as control
  // characters.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == ':') return {};
  return std::string(name);
}

// The order settles which failure is reported: key, signature present, regular file, size, and
// then the costly hash and signature check.
Failure VerifyInstaller(const std::string& path, const Offer& offer, const std::string& publicKeyPem) {
  Key key;
  if (Failure f = LoadKey(publicKeyPem, &key); f != Failure::kNone) return f;
  if (offer.signature.empty()) return Failure::kNoSignature;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Failure::kCannotWrite;
  if (offer.fileSize == 0 || static_cast<uint64_t>(st.st_size) != offer.fileSize) return Failure::kWrongSize;
  const std::vector<unsigned char> signature = FromBase64(offer.signature);
  if (signature.size() != kEd25519SignatureBytes) return Failure::kBadSignature;
  // The signed message is the 32-byte SHA-256 digest of the file, not the file itself, so the
  // maker has to sign that digest.
  std::array<unsigned char, 32> digest{};
  if (!FileSha256(path, &digest)) return Failure::kCannotWrite;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named, because Ed25519 does its own hashing and OpenSSL wants null here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return Failure::kBadKey;
  const int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size());
  return ok == 1 ? Failure::kNone : Failure::kBadSignature;
}

// Empty means the reply is not a file transfer, which DownloadVerified treats as a failed
// download; a transfer with an unusable name gets kFallbackName instead.
std::string PackageFileName(std::string_view headers) {
  // Header names are matched without case, as HTTP has them; the value is the server's.
  std::string lower(headers);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("content-description: file transfer") == std::string::npos) return {};
  const std::string marker = "content-disposition: attachment; filename=";
  const size_t at = lower.find(marker);
  if (at == std::string::npos) return {};
  // Lower-casing went byte by byte, so the offset found in lower fits headers, where the name has
  // its own case.
  std::string_view name = headers.substr(at + marker.size());
  name = name.substr(0, name.find_first_of("\r\n"));
  const std::string plain = PlainFileName(name);
  return plain.empty() ? std::string(kFallbackName) : plain;
}

Download DownloadVerified(const std::string& url, const Offer& offer, const std::string& publicKeyPem,
                          const std::string& parent, const Transfer& transfer) {
  Download d;
  Key key;
  // Nothing is fetched that could not be checked.
  Failure early = LoadKey(publicKeyPem, &key);
  if (early == Failure::kNone && offer.signature.empty()) early = Failure::kNoSignature;
  if (early == Failure::kNone && (offer.fileSize == 0 || offer.fileSize > kMaxPackageBytes)) early = Failure::kWrongSize;
  if (early != Failure::kNone) {
    d.failure = early;
    TRELO_TRACE(trace::kWarn, "update %s refused: %s", offer.version.c_str(), Describe(early));
    return d;
  }
  std::string folder = parent + "/trelo-update-XXXXXX";
  // mkdtemp writes the chosen name over the X's and makes the folder for this user alone.
  if (!::mkdtemp(folder.data())) {
    d.failure = Failure::kCannotWrite;
    TRELO_TRACE(trace::kWarn, "update %s: no private folder under %s", offer.version.c_str(), parent.c_str());
    return d;
  }
  d.folder = folder;
  // The server's name is known only once the headers are in, so the bytes first land under a fixed
  // name in the same folder.
  const std::string received = folder + "/" + kFallbackName + ".download";
  std::string headers;
  DownloadOptions options;
  options.maxBytes = offer.fileSize;
  options.headers = &headers;
  // Updates come only from the server the setting names: a redirect elsewhere is refused.
  options.sameServerOnly = true;
  options.progress = [&transfer](uint64_t done, uint64_t total) {
    // exchange reads and clears the request in one step, so a cancel taken here does not carry
    // over to the next download.
    if (transfer.cancel && transfer.cancel->exchange(0) != 0) return false;
    if (transfer.progress) transfer.progress(done, total);
    return true;
  };
  const int32_t got = DownloadUrlToFile(text::Utf8ToUtf16(url).c_str(), text::Utf8ToUtf16(received).c_str(), options);
  const std::string name = PackageFileName(headers);
  if (got != 0 || name.empty()) {
    // Longer than offered is cut off by the download itself; shorter shows in the check.
    d.failure = Failure::kDownload;
  } else {
    d.path = folder + "/" + name;
    if (std::rename(received.c_str(), d.path.c_str()) != 0) {
      d.failure = Failure::kCannotWrite;
    } else {
      ::chmod(d.path.c_str(), 0600);
      // Checked under its final name, the path the caller gets, before the execute bit is set.
      d.failure = VerifyInstaller(d.path, offer, publicKeyPem);
      // Only the maker's installer, checked, becomes a program, and only for this user.
      if (d.failure == Failure::kNone && ::chmod(d.path.c_str(), 0700) != 0) d.failure = Failure::kCannotWrite;
    }
  }
  TRELO_TRACE(d.failure == Failure::kNone ? trace::kInfo : trace::kWarn, "update %s download: %s",
              offer.version.c_str(), Describe(d.failure));
  // The folder goes with what is in it, a part file included; the paths are cleared last, since
  // Discard needs the folder.
  if (d.failure != Failure::kNone) {
    Discard(d);
    d.path.clear();
    d.folder.clear();
  }
  return d;
}

void Discard(const Download& d) {
  if (d.folder.empty()) return;
  std::error_code ec;
  // Errors go into ec and are ignored, so a failed removal is not reported.
  std::filesystem::remove_all(d.folder, ec);
}

}  // namespace update

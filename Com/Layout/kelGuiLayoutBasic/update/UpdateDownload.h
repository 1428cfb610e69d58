// The program's own updates, taken safely: the update server's version reply, the download of
// the offered installer into a private folder, and its check against the maker's public key
// before anything offers to run it.
//
// The installer is signed by the maker with Ed25519 over the SHA-256 digest of the file; the
// version reply carries that signature in base 64 next to the version, id and size. The public
// key (PEM) is a setting ("UpdatePublicKey"), so a key change needs no new build. Without a key,
// without a signature, or with any mismatch the file is deleted and nothing is offered.
//
//   update::Offer offer;
//   if (update::ParseVersionReply(body, &offer) == update::ReplyKind::kOffer) {
//     update::Download d = update::DownloadVerified(url, offer, key, cacheDir);  // worker
//     if (d.failure == update::Failure::kNone) ... hand d.path to the launcher
//   }
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>


namespace update {

struct Offer {
  std::string version;
  std::string id;
  uint32_t fileSize = 0;
  std::string signature;  // base 64
};

enum class ReplyKind {
  kNoNewer,  // the body "0": forget any earlier offer
  kOffer,    // a version (and what of id, size and signature the reply held)
  kIgnored,  // anything else: what was known stays
};
// Reads the keys in the order version, id, file_size, signature; a missing key ends the
// reading there, as the server's older replies end early.
ReplyKind ParseVersionReply(std::string_view body, Offer* offer);

enum class Failure {
  kNone,
  kNoKey,         // no public key in the settings: nothing can be trusted
  kBadKey,        // the setting holds no usable Ed25519 public key
  kNoSignature,   // the offer carries no signature
  kBadSignature,  // the signature does not verify: a changed or foreign file
  kWrongSize,     // shorter or longer than offered: an incomplete download
  kDownload,      // the server could not be reached or answered with an error
  kCannotWrite,   // the private folder or the file could not be written
};
const char* Describe(Failure f);
// The message box text for the operator (a string of the layout module).
uint32_t MessageId(Failure f);

// A name given by the server, reduced to a plain base name: no folders, no "..", nothing that
// starts with a dot; empty when nothing is left.
std::string PlainFileName(std::string_view name);

// Size first (cheap), then the signature over the file's SHA-256.
Failure VerifyInstaller(const std::string& path, const Offer& offer, const std::string& publicKeyPem);

// The largest package the update server sends; a larger offer is not downloaded.
inline constexpr uint32_t kMaxPackageBytes = 52428800;

struct Download {
  Failure failure = Failure::kDownload;
  std::string path;    // the verified installer, when failure is kNone
  std::string folder;  // its private folder (0700), to remove once the installer has run
};

// How a download is watched and stopped from outside: `progress` sees the bytes so far and the
// total (0 while unknown) on the downloading thread; a set `cancel` flag ends the download at its
// next step and is cleared by it, so the next download starts afresh.
struct Transfer {
  std::function<void(uint64_t done, uint64_t total)> progress;
  std::atomic<int32_t>* cancel = nullptr;
};

// The server sends a package as an attachment ("Content-Description: File Transfer" and
// "Content-Disposition: attachment; filename=..."): the plain base name it gives, or empty when
// the reply is no package.
std::string PackageFileName(std::string_view headers);

// Downloads the URL (http or https) into a new private folder under `parent`, taking no more than
// the offered size, and verifies it; the file keeps the plain base name the server gave
// ("trelo-update" when it gave none that is safe) and is made runnable by its owner only. On any
// failure (a cancel too) the file and the folder are gone. Checks the key before any byte is
// fetched. Blocks: a worker's call.
Download DownloadVerified(const std::string& url, const Offer& offer, const std::string& publicKeyPem,
                          const std::string& parent, const Transfer& transfer = {});
// Removes a download's private folder and what is in it.
void Discard(const Download& d);

}  // namespace update

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/trace.h"

namespace camapi {
namespace {
std::mutex g_passLock;
std::string g_passPhrase;
}  // namespace

void BodySalt(unsigned char out[8]) {
  for (int w = 0; w < 2; ++w)
    for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<unsigned char>(kBodySaltWords[w] >> (8 * b));
}

void SetBodyPassPhrase(std::string_view passPhrase) {
  std::lock_guard lock(g_passLock);
  g_passPhrase.assign(passPhrase);
}

std::string BodyPassPhrase() {
  std::lock_guard lock(g_passLock);
  return g_passPhrase;
}
}  // namespace camapi

namespace {
// Messages of level 1 are the ones the cameras' code prints by default; deeper ones
// only help while debugging. Neither ever carries key material.
constexpr int kDiagnosticLevel = 1;
void Diag(int level, const char* format, const char* where, int number = 0) {
  const trace::Level at = level <= kDiagnosticLevel ? trace::kWarn : trace::kDebug;
  if (!trace::Enabled(at)) return;
  char text[256];
  std::snprintf(text, sizeof text, format, where, number);
  TRELO_TRACE(at, "%s", text);
}

unsigned char* ZeroAlloc(size_t size) { return static_cast<unsigned char*>(std::calloc(size, 1)); }
}  // namespace

int aes_init(const unsigned char* salt, EVP_CIPHER_CTX* e_ctx, EVP_CIPHER_CTX* d_ctx, const unsigned char* passPhrase,
             int passPhraseLength) {
  unsigned char key[32], iv[16];
  int size = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt, passPhrase, passPhraseLength, camapi::kBodyKeyRounds,
                            key, iv);
  if (size != 32) {
    Diag(2, "%s: Key size is %d bits - should be 256 bits\n", "aes_init", size);
    return -1;
  }
  int ok = EVP_EncryptInit_ex(e_ctx, EVP_aes_256_cbc(), nullptr, key, iv) &&
           EVP_DecryptInit_ex(d_ctx, EVP_aes_256_cbc(), nullptr, key, iv);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(iv, sizeof iv);
  return ok ? 0 : -1;
}

unsigned char* aes_encrypt(int* len, EVP_CIPHER_CTX* e, const unsigned char* plain) {
  int inLength = *len;
  unsigned char* out = ZeroAlloc(static_cast<size_t>(inLength) + 271);
  if (!out) return nullptr;
  int update = 0, final = 0;
  if (!EVP_EncryptInit_ex(e, nullptr, nullptr, nullptr, nullptr)) {
    Diag(1, "%s: ERROR in EVP_EncryptInit_ex \n\n", "aes_encrypt");
  } else if (!EVP_EncryptUpdate(e, out, &update, plain, inLength)) {
    Diag(1, "%s: ERROR in EVP_EncryptUpdate \n\n", "aes_encrypt");
  } else if (!EVP_EncryptFinal_ex(e, out + update, &final)) {
    Diag(1, "%s: ERROR in EVP_EncryptFinal_ex \n\n", "aes_encrypt");
  } else {
    *len = update + final;
    return out;
  }
  std::free(out);
  return nullptr;
}

unsigned char* aes_decrypt(int* len, EVP_CIPHER_CTX* e, const unsigned char* cipher) {
  int inLength = *len;
  unsigned char* out = ZeroAlloc(static_cast<size_t>(inLength) + 16);
  if (!out) return nullptr;
  int update = 0, final = 0;
  if (!EVP_DecryptInit_ex(e, nullptr, nullptr, nullptr, nullptr)) {
    Diag(1, "%s: ERROR in EVP_DecryptInit_ex \n\n", "aes_decrypt");
  } else if (!EVP_DecryptUpdate(e, out, &update, cipher, inLength)) {
    Diag(1, "%s: ERROR in EVP_DecryptUpdate\n\n", "aes_decrypt");
  } else if (!EVP_DecryptFinal_ex(e, out + update, &final)) {
    Diag(1, "%s: ERROR in EVP_DecryptFinal_ex\n\n", "aes_decrypt");
  } else {
    *len = update + final;
    return out;
  }
  std::free(out);
  return nullptr;
}

namespace {
// Runs one direction with freshly derived key and IV; null on any failure.
unsigned char* RunCipher(const unsigned char* in, int length, int* outLength, int type) {
  static const char* kWhere = "buffer_encrypt_decrypt_handler";
  std::string pass = camapi::BodyPassPhrase();
  unsigned char salt[8];
  camapi::BodySalt(salt);
  EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
  unsigned char* result = nullptr;
  if (!e || !d || pass.empty() ||
      aes_init(salt, e, d, reinterpret_cast<const unsigned char*>(pass.data()), static_cast<int>(pass.size())) != 0) {
    Diag(2, "%s: Couldn't initialize AES cipher\n\n", kWhere);
  } else if (type == 0) {
    *outLength = length;
    result = aes_decrypt(outLength, d, in);
    if (!result) Diag(2, "%s: Decrypt failed!!\n\n", kWhere);
  } else if (type == 1) {
    *outLength = length + 1;
    result = aes_encrypt(outLength, e, in);
    if (!result) Diag(2, "%s: Encrypt failed!!\n\n", kWhere);
  } else {
    Diag(1, "%s: Unknown EPC_ENCRYPT_TYPE:%d\n\n", kWhere, type);
  }
  EVP_CIPHER_CTX_free(e);
  EVP_CIPHER_CTX_free(d);
  OPENSSL_cleanse(pass.data(), pass.size());
  return result;
}
}  // namespace

unsigned char* buffer_encrypt_decrypt_handler(const unsigned char* in, int length, int* outLength, int type) {
  if (!in || length <= 0) {
    Diag(2, "%s: inputbuf is NULL!!\n\n", "buffer_encrypt_decrypt_handler");
    return nullptr;
  }
  if (type == 1) {
    // The encrypted text carries its terminating NUL: encrypt from a copy that has one.
    unsigned char* copy = ZeroAlloc(static_cast<size_t>(length) + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, in, static_cast<size_t>(length));
    unsigned char* r = RunCipher(copy, length, outLength, 1);
    std::free(copy);
    return r;
  }
  return RunCipher(in, length, outLength, type);
}

unsigned char* encrypt_data(const char* text, int length, int* outLength) {
  if (length <= 0) return nullptr;
  int out = 0;
  unsigned char* r = buffer_encrypt_decrypt_handler(reinterpret_cast<const unsigned char*>(text), length, &out, 1);
  if (!r || out <= 0) {
    std::free(r);
    return nullptr;
  }
  *outLength = out;
  return r;
}

unsigned char* decrypt_data(const unsigned char* bytes, int length, int* outLength) {
  if (length == 0) return nullptr;
  if (!bytes || length < 1) {
    Diag(2, "%s: inputbuf is NULL!!\n\n", "buffer_encrypt_decrypt_handler");
    return nullptr;
  }
  int out = 0;
  unsigned char* r = RunCipher(bytes, length, &out, 0);
  if (r && (r[0] == 0 || out <= 0)) {
    std::free(r);
    return nullptr;
  }
  if (r) *outLength = out;
  return r;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
struct DecodeTable {
  signed char v[256];
  DecodeTable() {
    std::memset(v, -1, sizeof v);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    v[static_cast<unsigned char>('=')] = 0;
  }
};
}  // namespace

char* Base64Encode(const unsigned char* bytes, int length, int* outLength) {
  if (length < 0) return nullptr;
  int out = (length + 2) / 3 * 4;
  char* text = reinterpret_cast<char*>(ZeroAlloc(static_cast<size_t>(out) + 1));
  if (!text) return nullptr;
  for (int i = 0, o = 0; i < length; i += 3, o += 4) {
    uint32_t b0 = bytes[i], b1 = i + 1 < length ? bytes[i + 1] : 0, b2 = i + 2 < length ? bytes[i + 2] : 0;
    uint32_t n = (b0 << 16) | (b1 << 8) | b2;
    text[o] = kAlphabet[(n >> 18) & 63];
    text[o + 1] = kAlphabet[(n >> 12) & 63];
    text[o + 2] = kAlphabet[(n >> 6) & 63];
    text[o + 3] = kAlphabet[n & 63];
  }
  if (length % 3 == 1) text[out - 1] = text[out - 2] = '=';
  if (length % 3 == 2) text[out - 1] = '=';
  if (outLength) *outLength = out;
  return text;
}

unsigned char* Base64Decode(const char* text, int length, int* outLength) {
  static const DecodeTable table;
  if (!text || length < 0 || length % 4 != 0) return nullptr;
  int out = length / 4 * 3;
  if (length > 0 && text[length - 1] == '=') --out;
  if (length > 1 && text[length - 2] == '=') --out;
  // '=' belongs only at the end; anything outside the alphabet is refused.
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (table.v[c] < 0 || (c == '=' && i < length - 2)) return nullptr;
  }
  unsigned char* bytes = ZeroAlloc(static_cast<size_t>(out) + 1);
  if (!bytes) return nullptr;
  for (int i = 0, o = 0; i < length; i += 4) {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n = (n << 6) | static_cast<uint32_t>(table.v[static_cast<unsigned char>(text[i + k])]);
    for (int k = 0; k < 3 && o < out; ++k) bytes[o++] = static_cast<unsigned char>(n >> (16 - 8 * k));
  }
  if (outLength) *outLength = out;
  return bytes;
}

namespace camapi {
std::optional<std::string> EncodeRequestBody(std::string_view json) {
  int cipherLength = 0;
  unsigned char* cipher = encrypt_data(json.data(), static_cast<int>(json.size()), &cipherLength);
  if (!cipher) return std::nullopt;
  int textLength = 0;
  char* b64 = Base64Encode(cipher, cipherLength, &textLength);
  std::free(cipher);
  if (!b64) return std::nullopt;
  std::string out(b64, static_cast<size_t>(textLength));
  std::free(b64);
  return out;
}

std::string DecodeReplyBody(std::string_view wire) {
  size_t end = wire.find('\0');
  if (end != std::string_view::npos) wire = wire.substr(0, end);
  while (!wire.empty() && (wire.back() == '\r' || wire.back() == '\n' || wire.back() == ' ')) wire.remove_suffix(1);
  int cipherLength = 0;
  unsigned char* cipher = Base64Decode(wire.data(), static_cast<int>(wire.size()), &cipherLength);
  if (!cipher) return {};
  int plainLength = 0;
  unsigned char* plain = decrypt_data(cipher, cipherLength, &plainLength);
  std::free(cipher);
  if (!plain) return {};
  std::string out(reinterpret_cast<char*>(plain), strnlen(reinterpret_cast<char*>(plain), plainLength));
  std::free(plain);
  return out;
}
}  // namespace camapi

// Encrypted bodies of the JSON camera family: AES-256-CBC with a key and IV from
// EVP_BytesToKey (SHA-1, 5 rounds, salt below, the cameras' pass phrase), then Base64.
//
// The pass phrase is shared with the camera firmware. It is not kept in code: the
// layout component reads it from the setting kBodyPassPhraseSetting and hands it to
// SetBodyPassPhrase at start. Without it every body fails to encrypt.
//
// The salt is fixed here, in one place: the two 32-bit values 12345 and 54321 stored
// little-endian (39 30 00 00 31 d4 00 00). The camera simulator uses the same bytes.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camapi {
inline constexpr char16_t kBodyPassPhraseSetting[] = u"CameraBodyPassPhrase";
inline constexpr uint32_t kBodySaltWords[2] = {12345, 54321};
inline constexpr int kBodyKeyRounds = 5;

// The 8 salt bytes built from kBodySaltWords.
void BodySalt(unsigned char out[8]);
void SetBodyPassPhrase(std::string_view passPhrase);
std::string BodyPassPhrase();
}  // namespace camapi

// Plain functions over byte buffers. Every result is allocated with malloc, zero
// filled with at least one spare zero byte, and freed by the caller with free().
int aes_init(const unsigned char* salt, EVP_CIPHER_CTX* e_ctx, EVP_CIPHER_CTX* d_ctx, const unsigned char* passPhrase,
             int passPhraseLength);
unsigned char* aes_encrypt(int* len, EVP_CIPHER_CTX* e, const unsigned char* plain);
unsigned char* aes_decrypt(int* len, EVP_CIPHER_CTX* e, const unsigned char* cipher);
// type 1 encrypts (the NUL after the text is encrypted too), 0 decrypts.
unsigned char* buffer_encrypt_decrypt_handler(const unsigned char* in, int length, int* outLength, int type);
unsigned char* encrypt_data(const char* text, int length, int* outLength);
unsigned char* decrypt_data(const unsigned char* bytes, int length, int* outLength);
char* Base64Encode(const unsigned char* bytes, int length, int* outLength);
// Null for a length that is not a multiple of 4 or a character outside the alphabet.
unsigned char* Base64Decode(const char* text, int length, int* outLength);

namespace camapi {
// A request body as it goes on the wire: Base64 of the encrypted text and its NUL.
std::optional<std::string> EncodeRequestBody(std::string_view json);
// A reply body back to its plain text (up to its first NUL); empty when it does not
// decode or decrypt. A trailing NUL and line breaks after the Base64 text are ignored.
std::string DecodeReplyBody(std::string_view wire);
}  // namespace camapi

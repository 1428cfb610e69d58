// Operator passwords are kept as salted PBKDF2-SHA256 hashes; camera
// passwords, which must be sent to the cameras, are kept sealed with
// AES-256-GCM under a per-installation key in a file only the user can read.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace storage {

// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>"; empty on failure
// and for an empty password, which is never a password: no hash of it is ever made.
std::string HashOperatorPassword(std::u16string_view password);
// Compares in constant time; an empty password or a hash OperatorPasswordHashUsable refuses
// never matches.
bool VerifyOperatorPassword(std::u16string_view password, std::string_view stored);
// Whether a password was ever set: the stored text claims to be a hash (its prefix). The login
// asks the built-in administrator for a first password only when it was not.
bool IsOperatorPasswordHash(std::string_view stored);
// Whether the login can check a password against the stored text: a hash of the form above,
// its iteration count within the bounds the login accepts (1000 to 10,000,000), its salt and
// its 32-byte hash in base64. The login's own parse.
bool OperatorPasswordHashUsable(std::string_view stored);

// "enc1:<base64 of nonce, cipher text and tag>". Creates the key file (0600)
// the first time. nullopt when the key cannot be had: nothing is then stored.
std::optional<std::u16string> SealCameraPassword(std::u16string_view plain);
// The clear password for talking to the camera. A stored text without the
// sealed prefix (written by an older version) is returned as it is; a sealed
// text that does not open (no key, other installation, damage) gives nullopt.
std::optional<std::u16string> OpenCameraPassword(std::u16string_view stored);
bool IsSealedCameraPassword(std::u16string_view stored);

// Forgets the cached key (tests switch data folders).
void ForgetCameraKey();

}  // namespace storage

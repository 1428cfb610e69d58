// Shared by the programs of the installation (the host, the watchdog, the app server's
// listener) and the layout component; the storage library (trelo_storage) implements it.
//
// The one-time automatic login after a restart the operator did not ask for (the watchdog
// restarting a host that died, the client restarting itself after a database conversion).
//
// The registry value "AutoLoginUserDbIndex" alone logs nobody in: anyone who can write the
// user's registry file could set it. The restarting process also writes a token file into the
// data folder (mode 0600, in the 0700 folder), bound to the user index it names, to this user
// account, to this boot of the machine and to a short expiry. The next start consumes it once.
//
// The restarting process (after copying LoginUserDbIndex to AutoLoginUserDbIndex):
//   if (user > 0) storage::autologin::Write(user);
//
// The start that would log the automatic-login user in (auto_index read from the registry and
// reset to 0 there, as before):
//   if (auto_index > 0 && storage::autologin::Consume(auto_index)) { log auto_index in, mark it automatic }
//   else { no automatic login: the login dialog asks }
//
// Consume removes the token whatever it finds, so a token serves one start at most, and a
// token for another user, an expired one, one from before a reboot or a file that is not a
// private regular file of this user logs nobody in.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace storage::autologin {

inline constexpr int kDefaultValiditySeconds = 120;  // a restart, the host's start and its login
inline constexpr int kMaxValiditySeconds = 600;

// <data folder>/autologin.token
std::string TokenPath();

// Replaces any earlier token with one for `user` (> 0) valid for the given time (1 s to
// kMaxValiditySeconds). false with the reason in *error when nothing was written.
bool Write(int32_t user, int validForSeconds = kDefaultValiditySeconds, std::string* error = nullptr);

// Takes the token (it is gone afterwards, whatever it held) and answers whether it was a
// valid token for `user`.
bool Consume(int32_t user);

// Takes the token and answers the user it names when it is valid; nullopt otherwise.
std::optional<int32_t> Take();

// Removes a token without using it.
void Discard();

}  // namespace storage::autologin

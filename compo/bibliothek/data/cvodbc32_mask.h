#pragma once
// Texts that must not reach the layer's logs or the texts of its errors in the
// clear: the settings texts that the settings store sends (they may hold
// logins). While a TODBCSecretGuard lives, the layer writes its text as "***"
// wherever a statement or a driver message goes: the database error log, the
// connection dump, the statement log and the message of a raised error. When
// the guard ends, the connection's last statement and driver message are
// masked too, so that a later dump or message box cannot show them.

#include <string>

namespace quarnel {

class TODBCConnection;

class TODBCSecretGuard {
 public:
  // An empty `Secret` guards nothing. `Connection` may be null.
  TODBCSecretGuard(TODBCConnection* Connection, std::string Secret);
  ~TODBCSecretGuard();
  TODBCSecretGuard(const TODBCSecretGuard&) = delete;
  TODBCSecretGuard& operator=(const TODBCSecretGuard&) = delete;

 private:
  TODBCConnection* connection_;
  std::string secret_;
};

// `Text` with every guarded secret replaced by "***": each whole occurrence, and
// each run of at least kMaskedPieceLength bytes that also occurs inside a
// secret (drivers quote a cut-off piece of the statement in their messages).
// Unchanged while no guard lives. Safe from any thread.
std::string MaskODBCSecrets(std::string Text);

inline constexpr std::size_t kMaskedPieceLength = 6;

}  // namespace quarnel

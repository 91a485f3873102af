#include "cvodbc32_mask.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "cvodbc32.h"

namespace quarnel {
namespace {

constexpr std::string_view kMark = "***";

// The guarded secrets; the logging thread may raise errors through the layer
// while the main thread guards a statement.
std::mutex& SecretsMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& Secrets() {
  static std::vector<std::string> secrets;
  return secrets;
}

void ReplaceWhole(std::string& text, const std::string& secret) {
  for (std::size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + kMark.size()))
    text.replace(p, secret.size(), kMark);
}

// The length of the longest run of `text` from `at` on that occurs in
// `secret`, when it is at least kMaskedPieceLength; else 0.
std::size_t PieceAt(const std::string& text, std::size_t at, const std::string& secret) {
  std::string_view rest = std::string_view(text).substr(at);
  if (rest.size() < kMaskedPieceLength) return 0;
  std::size_t length = kMaskedPieceLength;
  if (secret.find(rest.substr(0, length)) == std::string::npos) return 0;
  while (length < rest.size() && secret.find(rest.substr(0, length + 1)) != std::string::npos) ++length;
  return length;
}

void ReplacePieces(std::string& text, const std::string& secret) {
  if (secret.size() < kMaskedPieceLength) return;
  std::string out;
  std::size_t i = 0;
  bool changed = false;
  while (i < text.size()) {
    const std::size_t piece = PieceAt(text, i, secret);
    if (piece > 0) {
      out += kMark;
      i += piece;
      changed = true;
    } else {
      out += text[i++];
    }
  }
  if (changed) text = std::move(out);
}

}  // namespace

TODBCSecretGuard::TODBCSecretGuard(TODBCConnection* Connection, std::string Secret)
    : connection_(Connection), secret_(std::move(Secret)) {
  if (secret_.empty()) return;
  std::lock_guard<std::mutex> lock(SecretsMutex());
  Secrets().push_back(secret_);
}

TODBCSecretGuard::~TODBCSecretGuard() {
  if (secret_.empty()) return;
  try {
    if (connection_) {
      connection_->fsqllastStm = MaskODBCSecrets(connection_->fsqllastStm);
      connection_->fsqlmsg = MaskODBCSecrets(connection_->fsqlmsg);
      // The copies of earlier errors that a later call raises again.
      for (auto* saved : {&connection_->fReconnectFailure, &connection_->fWorkLostError}) {
        saved->msg = MaskODBCSecrets(saved->msg);
        saved->stm = MaskODBCSecrets(saved->stm);
      }
    }
  } catch (...) {
    // Without memory the texts stay; the guard is still removed.
  }
  std::lock_guard<std::mutex> lock(SecretsMutex());
  auto& secrets = Secrets();
  auto it = std::find(secrets.rbegin(), secrets.rend(), secret_);
  if (it != secrets.rend()) secrets.erase(std::next(it).base());
}

std::string MaskODBCSecrets(std::string Text) {
  std::lock_guard<std::mutex> lock(SecretsMutex());
  for (const std::string& secret : Secrets()) ReplaceWhole(Text, secret);
  for (const std::string& secret : Secrets()) ReplacePieces(Text, secret);
  return Text;
}

}  // namespace quarnel

/*
 * Makes random reviewer credentials and later turns a presented one back into its reviewer. Issue
 * hands the token's digest, with the reviewer and review ids, to the current store and returns the
 * plain token; ReviewerOfHeader strips the scheme, and ReviewerOf hashes the rest and looks it up.
 * Both directions rely on the same Sha256Hex, so changing its output would orphan every digest
 * already kept.
 */
#include "reviewer_credentials.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <strings.h>

#include <utility>

namespace vz {
namespace service {

bool MemoryCredentialDigests::Add(const CredentialRecord& record) {
  // A digest already present has its record replaced.
  records_[record.digest] = record;
  return true;
}

std::optional<CredentialRecord> MemoryCredentialDigests::Find(const std::string& digest) const {
  auto it = records_.find(digest);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialDigests::Clear() { records_.clear(); }

std::vector<CredentialRecord> MemoryCredentialDigests::All() const {
  std::vector<CredentialRecord> all;
  for (const auto& [digest, record] : records_) all.push_back(record);
  return all;
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (unsigned char c : digest) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return hex;
}

std::string RandomToken(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) return std::string();
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    // Old bits shifted off the top do no harm, as only the lowest count bits are still unread. 32
    // bytes are 256 bits: 42 full characters and 4 bits over, 43 characters in all.
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kAlphabet[(bits >> count) & 63]);
    }
  }
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
  return out;
}

ReviewerCredentials::ReviewerCredentials() : memory_(std::make_unique<MemoryCredentialDigests>()) {}

// Moves no records between stores: credentials issued earlier are unknown while another store is
// in use.
void ReviewerCredentials::Attach(CredentialDigests* digests) { attached_ = digests; }

std::string ReviewerCredentials::Issue(const std::string& reviewer_id,
                                       const std::string& review_id) {
  std::string credential = RandomToken(32);
  if (credential.empty()) return credential;
  // A credential whose digest was not kept could never be recognised, so it is withheld.
  if (!digests().Add(CredentialRecord{Sha256Hex(credential), reviewer_id, review_id})) {
    return std::string();
  }
  return credential;
}

std::optional<std::string> ReviewerCredentials::ReviewerOf(const std::string& credential) const {
  // Looking a digest up leaks nothing useful about the credential: finding
  // one that matches needs a preimage of SHA-256.
  if (credential.empty()) return std::nullopt;
  std::optional<CredentialRecord> record = digests().Find(Sha256Hex(credential));
  if (!record) return std::nullopt;
  return record->reviewer_id;
}

std::optional<std::string> ReviewerCredentials::ReviewerOfHeader(
    const std::string& authorization) const {
  static const std::string kScheme = "bearer ";
  // The scheme matches in either case, but the rest is hashed byte for byte, so a second space
  // makes the credential unknown.
  if (authorization.size() <= kScheme.size() ||
      strncasecmp(authorization.c_str(), kScheme.c_str(), kScheme.size()) != 0) {
    return std::nullopt;
  }
  return ReviewerOf(authorization.substr(kScheme.size()));
}

}  // namespace service
}  // namespace vz

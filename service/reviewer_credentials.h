// Reviewer credentials: the secret in a reviewer's link names one reviewer.
// The service makes one for each reviewer when a review is sent to them and
// keeps only its SHA-256 digest, so neither the data it keeps nor its log can
// give a credential back. The digests live behind CredentialDigests so that
// the storage that holds them can change without touching the rules here.
#ifndef VZ_SERVICE_REVIEWER_CREDENTIALS_H_
#define VZ_SERVICE_REVIEWER_CREDENTIALS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace service {

// One kept credential: its digest (lower-case hex SHA-256), the reviewer it
// acts as and the review whose sending made it.
struct CredentialRecord {
  std::string digest;
  std::string reviewer_id;
  std::string review_id;
};

// Where the digests are kept.
class CredentialDigests {
 public:
  virtual ~CredentialDigests() = default;
  // False when the digest could not be kept.
  virtual bool Add(const CredentialRecord& record) = 0;
  // The record of a digest, if it is kept.
  virtual std::optional<CredentialRecord> Find(const std::string& digest) const = 0;
  // Forgets every digest (the links printed so far stop working).
  virtual void Clear() = 0;
  virtual std::vector<CredentialRecord> All() const = 0;
};

// Digests in memory only.
class MemoryCredentialDigests : public CredentialDigests {
 public:
  bool Add(const CredentialRecord& record) override;
  std::optional<CredentialRecord> Find(const std::string& digest) const override;
  void Clear() override;
  std::vector<CredentialRecord> All() const override;

 private:
  std::map<std::string, CredentialRecord> records_;
};

class ReviewerCredentials {
 public:
  // Keeps the digests in memory until Attach names another place.
  ReviewerCredentials();
  // Keeps the digests there from now on (not owned; null: back to memory).
  void Attach(CredentialDigests* digests);

  // Makes a new credential for the reviewer (256 random bits, URL-safe
  // base64 without padding), keeps its digest and returns the credential;
  // empty when no random bytes could be had.
  std::string Issue(const std::string& reviewer_id, const std::string& review_id);
  // The reviewer an Authorization header value ("Bearer <credential>")
  // acts as; nullopt when it names no kept credential.
  std::optional<std::string> ReviewerOfHeader(const std::string& authorization) const;
  std::optional<std::string> ReviewerOf(const std::string& credential) const;
  void Clear() { digests().Clear(); }
  CredentialDigests& digests() const { return attached_ ? *attached_ : *memory_; }

 private:
  std::unique_ptr<CredentialDigests> memory_;
  CredentialDigests* attached_ = nullptr;
};

// Lower-case hex SHA-256 of the text.
std::string Sha256Hex(const std::string& text);
// n random bytes from the operating system's generator, URL-safe base64
// without padding; empty on failure.
std::string RandomToken(std::size_t n);

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_REVIEWER_CREDENTIALS_H_

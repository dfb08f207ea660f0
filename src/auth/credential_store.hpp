#pragma once
// The credential entry of the token store. Windows: a generic credential of the Credential Manager.
// Linux: an item of the Secret Service (libsecret). Entries are addressed by a fixed service name
// and the account key.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

inline constexpr std::string_view kCredentialService = "QovZura.oauth";
inline constexpr std::chrono::milliseconds kCredentialProbeWait{2000};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret; none when there is no entry; the store's own text when it fails.
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view account) const = 0;
  virtual std::expected<void, std::string> write(std::string_view account, std::string_view secret) const = 0;
  // Deleting an entry that is not there succeeds.
  virtual std::expected<void, std::string> remove(std::string_view account) const = 0;
  // The probe of the automatic choice: true when a read answers (an entry or "no entry") within
  // `wait`; false when the store fails or is too slow.
  virtual bool answers(std::string_view account, std::chrono::milliseconds wait) const = 0;
};

const CredentialStore& system_credential_store();

}  // namespace qov

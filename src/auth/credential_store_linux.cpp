// The credential entry on Linux: one Secret Service item (libsecret) with the attributes
// service = kCredentialService and username = the account key, the secret being the session JSON.
// Implements: read (no item told apart from failures), store in the default collection, delete,
// and a probe bounded by a wait (the read is cancelled and abandoned when it takes longer). Not implemented:
// prompts (a locked collection fails).
#ifndef _WIN32
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "auth/credential_store.hpp"

namespace qov {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.qovzura.Session",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SecretSchemaAttributeType(0)}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "Secret Service error";
  if (err) g_error_free(err);
  return text;
}

std::expected<std::optional<std::string>, std::string> lookup(std::string_view account,
                                                              GCancellable* cancel) {
  std::string service(kCredentialService), user(account);
  GError* err = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), cancel, &err, "service", service.c_str(), "username",
                                              user.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err));
  if (!secret) return std::optional<std::string>{};
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(out));
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view account) const override {
    {
      // The probe's read, when it was of this entry: the start-up reads the Secret Service once.
      std::lock_guard lock(probed_mu_);
      if (probed_ && probed_->first == account) {
        auto value = std::move(probed_->second);
        probed_.reset();
        return value;
      }
    }
    return lookup(account, nullptr);
  }

  std::expected<void, std::string> write(std::string_view account, std::string_view secret) const override {
    std::string service(kCredentialService), user(account), value(secret);
    std::string label = "QovZura: " + user;
    forget_probe();
    GError* err = nullptr;
    gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &err, "service", service.c_str(), "username", user.c_str(), nullptr);
    if (!ok || err) return std::unexpected(take_error(err));
    return {};
  }

  std::expected<void, std::string> remove(std::string_view account) const override {
    std::string service(kCredentialService), user(account);
    forget_probe();
    GError* err = nullptr;
    secret_password_clear_sync(schema(), nullptr, &err, "service", service.c_str(), "username", user.c_str(),
                               nullptr);
    if (err) return std::unexpected(take_error(err));
    return {};  // FALSE without an error: there was nothing to delete
  }

  bool answers(std::string_view account, std::chrono::milliseconds wait) const override {
    // A stuck session bus or Secret Service can keep a call waiting far beyond any start-up budget.
    // The read runs on its own thread; past the wait it is cancelled and left to finish alone.
    struct Probe {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      bool answered = false;
      std::optional<std::string> value;
      GCancellable* cancel = g_cancellable_new();
      ~Probe() { g_object_unref(cancel); }
    };
    auto probe = std::make_shared<Probe>();
    try {
      std::thread([probe, user = std::string(account)] {
        auto read = lookup(user, probe->cancel);
        std::lock_guard lock(probe->mu);
        probe->done = true;
        probe->answered = read.has_value();
        if (read) probe->value = std::move(*read);
        probe->cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return false;  // no thread for the probe: the session file needs none
    }
    std::unique_lock lock(probe->mu);
    if (!probe->cv.wait_for(lock, wait, [&] { return probe->done; })) {
      g_cancellable_cancel(probe->cancel);
      return false;
    }
    if (probe->answered) {
      std::lock_guard plock(probed_mu_);
      probed_.emplace(std::string(account), std::move(probe->value));
    }
    return probe->answered;
  }

 private:
  void forget_probe() const {
    std::lock_guard lock(probed_mu_);
    probed_.reset();
  }

  mutable std::mutex probed_mu_;
  mutable std::optional<std::pair<std::string, std::optional<std::string>>> probed_;
};

}  // namespace

const CredentialStore& system_credential_store() {
  static const SecretServiceStore store;
  return store;
}

}  // namespace qov
#endif

#include "transport/ca_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <mutex>
#include <string>

namespace qov::detail {

namespace {

struct Stores {
  std::mutex mu;
  std::map<std::string, X509_STORE*> by_file;  // "" is the system's; kept for the whole run
  int loads = 0;
};

Stores& stores() {
  static Stores* s = new Stores();
  return *s;
}

X509_STORE* store_for(const std::string& file) {
  Stores& s = stores();
  std::lock_guard lock(s.mu);
  X509_STORE*& store = s.by_file[file];
  if (store == nullptr) {
    store = X509_STORE_new();
    if (store != nullptr) {
      // The flags libcurl sets on every store it fills: set here once, its later setting changes nothing.
      X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
      if (file.empty()) {
        X509_STORE_set_default_paths(store);
      } else {
        X509_STORE_load_file(store, file.c_str());
      }
      ++s.loads;
    }
  }
  return store;
}

// The key's string lives in the map for the whole run: libcurl keeps the pointer for the request.
const std::string* key_for(const std::string& file) {
  Stores& s = stores();
  std::lock_guard lock(s.mu);
  return &s.by_file.try_emplace(file, nullptr).first->first;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* arg) {
  X509_STORE* store = store_for(*static_cast<const std::string*>(arg));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

}  // namespace

void use_shared_ca_store(CURL* h, const std::optional<std::filesystem::path>& ca_file) {
  // libcurl's own bundle and folder stay unread, and its per-handle cache off: it would put the first
  // store a handle used back in place of the one the callback gives (the callback runs first).
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA,
                   const_cast<std::string*>(key_for(ca_file ? ca_file->string() : "")));
}

int ca_store_loads() {
  Stores& s = stores();
  std::lock_guard lock(s.mu);
  return s.loads;
}

}  // namespace qov::detail

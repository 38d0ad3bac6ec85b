#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "domain/attempt_limiter.h"
#include "domain/jwt.h"
#include "store/database.h"
#include "util/failure.h"

namespace tavro::backend {

// Who a valid access token speaks for. username is the name bound at sign-up.
struct Identity {
  std::string user_id;
  std::string session_id;
  std::string email;
  std::string username;
};

// Accounts, sessions and rotating refresh tokens. Failures carry the auth API's error codes.
class Accounts {
 public:
  Accounts(Database& db, JwtSigner signer, std::string issuer, int64_t access_token_seconds,
           AttemptLimiter::Limits limits = {});

  // client: the caller's address, which sign-ups are counted by (with the name); sign-in
  // failures count against the account alone.
  Result<nlohmann::json> sign_up(const nlohmann::json& body, const std::string& client = "");
  Result<nlohmann::json> sign_in_with_password(const nlohmann::json& body, const std::string& client = "");
  Result<nlohmann::json> refresh(const nlohmann::json& body);
  Status sign_out(const Identity& who, std::string_view scope);
  Result<nlohmann::json> user(const Identity& who);

  // Failure codes: "bad_jwt" (malformed or forged), "jwt_expired", "session_not_found".
  Result<Identity> authenticate(std::string_view access_token);

  // Addresses stored before names were folded in NFC and by JavaScript's case rules are brought
  // to the folded form once at start, so the same name still signs in to them.
  Status refold_stored_addresses();

  // The token issuer is the service's own address, known once it is bound.
  void set_issuer(std::string issuer) { issuer_ = std::move(issuer); }

 private:
  struct UserRow {
    std::string id, email, username, metadata, created_at, updated_at, last_sign_in_at;
  };
  nlohmann::json user_json(const UserRow& row) const;
  // On the connection given: a reader, or the writer inside a unit of work.
  static std::optional<UserRow> find_user_by_id(sqlite3* handle, const std::string& id);
  static std::optional<UserRow> find_user_by_email(sqlite3* handle, const std::string& email, std::string* hash);
  // Both expect the database lock to be held.
  Result<nlohmann::json> start_session(const UserRow& user);
  Result<nlohmann::json> session_json(const UserRow& user, const std::string& session_id,
                                      const std::string& refresh_token);
  std::string insert_refresh_token(const std::string& session_id);

  Database& db_;
  JwtSigner signer_;
  std::string issuer_;
  int64_t access_token_seconds_;
  AttemptLimiter attempts_;
  // Checked in place of a stored hash when no account has the name, so an unknown name costs
  // what a wrong password does.
  std::string stand_in_hash_;
};

}  // namespace tavro::backend

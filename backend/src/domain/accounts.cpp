/*
 * Handles accounts on SQLite: sign-up, password sign-in, refresh-token rotation, sign-out, user
 * lookup and access-token checks. Passwords are stored as libsodium Argon2id hash strings, and
 * refresh tokens only as SHA-256 hashes, so the database never holds a usable secret. Every
 * refresh token and access token names a session row, and authenticate requires that row to still
 * exist, so deleting sessions ends both kinds of token. Writes hold db_.lock(), while lookups use
 * reader connections; the slow hash work runs with no lock held. AttemptLimiter decides whether a
 * sign-up or sign-in may go ahead before any hashing is done.
 */
#include "domain/accounts.h"

#include <sodium.h>

#include <utility>
#include <vector>

#include "util/ascii.h"
#include "util/clock.h"
#include "util/random.h"
#include "util/sha256.h"
#include "util/user_names.h"
#include "util/utf8.h"

namespace tavro::backend {

using nlohmann::json;

namespace {

// Limit in bytes, checked after the character minimum in sign_up and before the limiter in
// sign-in, so an oversized password never reaches the hash.
constexpr size_t kMaxPasswordBytes = 1024;
// Counted in characters by utf8_length, not bytes: "ééé" is 6 bytes but 3 characters, so it is too
// short.
constexpr size_t kMinPasswordChars = 6;
// Byte caps on the two halves of the folded address, checked before the per-character scans.
constexpr size_t kMaxLocalPartBytes = 128;
constexpr size_t kMaxDomainBytes = 253;

Failure auth_failure(int status, std::string code, std::string message) {
  return Failure{status, std::move(code), std::move(message), "", ""};
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, one lead byte and
// one continuation, so it counts 1.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Pseudo addresses carry user names, so the local part may hold spaces, quotes and the like;
// only control characters, a second "@" and an unusual domain are refused.
std::optional<std::string> normalise_email(const json& value) {
  if (!value.is_string()) return std::nullopt;
  // Trimming and folding happen before any check, so every test below sees the form that is stored
  // and looked up.
  std::string email = fold_user_name(trim_ascii_space(value.get<std::string>()));
  if (!is_valid_utf8(email)) return std::nullopt;
  const size_t at = email.find('@');
  // at == 0 refuses an empty local part, and the second find refuses "a@b@c".
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::string_view local(email.data(), at);
  const std::string_view domain(email.data() + at + 1, email.size() - at - 1);
  if (local.size() > kMaxLocalPartBytes || domain.empty() || domain.size() > kMaxDomainBytes) {
    return std::nullopt;
  }
  // Bytes 0x80 and above pass, so UTF-8 letters are allowed in the local part; only the C0
  // controls and DEL are refused.
  for (char c : local) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::nullopt;
  }
  for (char c : domain) {
    // Only lowercase ASCII, digits, '-' and '.' are accepted here, which works only because the
    // domain has already been folded.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  // Refuses "a@.x", "a@x." and "a@x..y"; a domain with a single label, such as "a@localhost", is
  // accepted.
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) {
    return std::nullopt;
  }
  return email;
}

Failure rate_limited() { return auth_failure(429, "over_request_rate_limit", "Request rate limit reached"); }

// Returns 0 on success. The libsodium string holds the algorithm, the cost settings and the salt,
// so crypto_pwhash_str_verify needs nothing else to check it later.
int hash_password(char (&out)[crypto_pwhash_STRBYTES], std::string_view password) {
  return crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                               crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13);
}

// The failure comes back through the out-parameter. An empty string passes here and is then
// refused by the length check.
std::optional<std::string> password_of(const json& body, Failure& failure) {
  if (!body.contains("password") || !body["password"].is_string()) {
    failure = auth_failure(400, "validation_failed", "Signup requires a valid password");
    return std::nullopt;
  }
  return body["password"].get<std::string>();
}

}  // namespace

Accounts::Accounts(Database& db, JwtSigner signer, std::string issuer, int64_t access_token_seconds,
                   AttemptLimiter::Limits limits)
    : db_(db),
      signer_(std::move(signer)),
      issuer_(std::move(issuer)),
      access_token_seconds_(access_token_seconds),
      attempts_(limits) {
  char hash[crypto_pwhash_STRBYTES];
  // Hashes a random password that no one knows, once per Accounts. If hashing fails,
  // stand_in_hash_ stays empty.
  if (hash_password(hash, random_token(16)) == 0) stand_in_hash_ = hash;
}

json Accounts::user_json(const UserRow& row) const {
  // Parsed without exceptions: stored metadata that is malformed or not an object is shown as {}
  // instead of failing the request.
  json metadata = json::parse(row.metadata, nullptr, false);
  if (!metadata.is_object()) metadata = json::object();
  // identity_data copies the metadata, then overwrites any "email" or "sub" keys in it with the
  // row's values.
  json identity_data = metadata;
  identity_data["email"] = row.email;
  identity_data["sub"] = row.id;
  // The account is reported as confirmed from the moment it was created. last_sign_in_at is JSON
  // null while the row has none, which the queries turn into an empty string.
  return json{
      {"id", row.id},
      {"aud", "authenticated"},
      {"role", "authenticated"},
      {"email", row.email},
      {"email_confirmed_at", row.created_at},
      {"phone", ""},
      {"confirmed_at", row.created_at},
      {"last_sign_in_at", row.last_sign_in_at.empty() ? json(nullptr) : json(row.last_sign_in_at)},
      {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
      {"user_metadata", metadata},
      {"identities",
       {{{"identity_id", row.id},
         {"id", row.id},
         {"user_id", row.id},
         {"identity_data", identity_data},
         {"provider", "email"},
         {"email", row.email},
         {"created_at", row.created_at},
         {"updated_at", row.updated_at},
         {"last_sign_in_at", row.created_at}}}},
      {"created_at", row.created_at},
      {"updated_at", row.updated_at},
      {"is_anonymous", false},
  };
}

// Static and given a handle, so callers choose a reader or the locked writer. The columns are read
// in the same order as the UserRow fields.
std::optional<Accounts::UserRow> Accounts::find_user_by_id(sqlite3* handle, const std::string& id) {
  Statement st(handle,
               "SELECT id, email, username, user_metadata, created_at, updated_at, "
               "IFNULL(last_sign_in_at, '') FROM users WHERE id = ?");
  st.bind(1, id);
  if (st.step() != SQLITE_ROW) return std::nullopt;
  return UserRow{std::string(st.column_text(0)), std::string(st.column_text(1)), std::string(st.column_text(2)),
                 std::string(st.column_text(3)), std::string(st.column_text(4)), std::string(st.column_text(5)),
                 std::string(st.column_text(6))};
}

std::optional<Accounts::UserRow> Accounts::find_user_by_email(sqlite3* handle, const std::string& email,
                                                              std::string* hash) {
  Statement st(handle,
               "SELECT id, email, username, user_metadata, created_at, updated_at, "
               "IFNULL(last_sign_in_at, ''), password_hash FROM users WHERE email = ?");
  st.bind(1, email);
  if (st.step() != SQLITE_ROW) return std::nullopt;
  // The hash is written only when a row is found and the caller passed somewhere to put it.
  if (hash) *hash = std::string(st.column_text(7));
  return UserRow{std::string(st.column_text(0)), std::string(st.column_text(1)), std::string(st.column_text(2)),
                 std::string(st.column_text(3)), std::string(st.column_text(4)), std::string(st.column_text(5)),
                 std::string(st.column_text(6))};
}

// The raw token goes to the client, and only its sha256_hex is stored. An empty return means the
// insert failed, and both callers check for it.
std::string Accounts::insert_refresh_token(const std::string& session_id) {
  const std::string token = random_token(24);
  Statement st(db_.handle(),
               "INSERT INTO refresh_tokens (token_hash, session_id, revoked, created_at) "
               "VALUES (?, ?, 0, ?)");
  st.bind(1, sha256_hex(token));
  st.bind(2, session_id);
  st.bind(3, iso_timestamp_utc(now_unix_micros(), true));
  if (st.step() != SQLITE_DONE) return {};
  return token;
}

Result<json> Accounts::session_json(const UserRow& user, const std::string& session_id,
                                    const std::string& refresh_token) {
  // For example, with now 1000 and a lifetime of 3600, exp is 4600 and expires_in is 3600.
  const int64_t now = now_unix_seconds();
  const int64_t exp = now + access_token_seconds_;
  const json user_object = user_json(user);
  const json claims{
      {"iss", issuer_},
      {"sub", user.id},
      {"aud", "authenticated"},
      {"exp", exp},
      {"iat", now},
      {"email", user.email},
      {"phone", ""},
      {"app_metadata", user_object["app_metadata"]},
      {"user_metadata", user_object["user_metadata"]},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", {{{"method", "password"}, {"timestamp", now}}}},
      {"session_id", session_id},
      {"is_anonymous", false},
  };
  return json{
      {"access_token", signer_.sign(claims)}, {"token_type", "bearer"},
      {"expires_in", access_token_seconds_},  {"expires_at", exp},
      {"refresh_token", refresh_token},       {"user", user_object},
  };
}

Result<json> Accounts::start_session(const UserRow& user) {
  // The session insert, the sign-in time and the first refresh token are written in one
  // transaction; every failure returns before commit.
  Transaction tx(db_);
  if (!tx.begun()) return auth_failure(500, "unexpected_failure", "Database is busy");
  const std::string session_id = random_uuid_v4();
  const std::string now = iso_timestamp_utc(now_unix_micros(), true);
  {
    Statement st(db_.handle(), "INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)");
    st.bind(1, session_id);
    st.bind(2, user.id);
    st.bind(3, now);
    if (st.step() != SQLITE_DONE) return auth_failure(500, "unexpected_failure", "Cannot start session");
  }
  {
    Statement st(db_.handle(), "UPDATE users SET last_sign_in_at = ? WHERE id = ?");
    st.bind(1, now);
    st.bind(2, user.id);
    st.step();
  }
  const std::string refresh_token = insert_refresh_token(session_id);
  if (refresh_token.empty() || !tx.commit()) {
    return auth_failure(500, "unexpected_failure", "Cannot start session");
  }
  // A copy carrying the new sign-in time, so the response matches the row without reading it
  // again.
  UserRow signed_in = user;
  signed_in.last_sign_in_at = now;
  return session_json(signed_in, session_id, refresh_token);
}

// Checks run in a fixed order: body shape, address, password, metadata, user name, then the
// limiter, the hash and the insert. Only requests that pass validation are counted against the
// limits.
Result<json> Accounts::sign_up(const json& body, const std::string& client) {
  if (!body.is_object()) return auth_failure(400, "validation_failed", "Request body must be a JSON object");
  // A missing or null address gets its own message, apart from a badly formed one.
  if (!body.contains("email") || body["email"].is_null()) {
    return auth_failure(400, "validation_failed", "To signup, please provide your email");
  }
  const auto email = normalise_email(body["email"]);
  if (!email) {
    return auth_failure(400, "validation_failed", "Unable to validate email address: invalid format");
  }
  Failure failure;
  const auto password = password_of(body, failure);
  if (!password) return failure;
  // Shortness is checked first, so a short password gets weak_password with details "length"
  // rather than a size error.
  if (utf8_length(*password) < kMinPasswordChars) {
    Failure weak = auth_failure(422, "weak_password", "Password should be at least 6 characters.");
    weak.details = "length";
    return weak;
  }
  if (password->size() > kMaxPasswordBytes) {
    return auth_failure(422, "validation_failed", "Password is too long");
  }
  json metadata = json::object();
  // A null "data" is treated like one that is absent.
  if (body.contains("data") && !body["data"].is_null()) {
    if (!body["data"].is_object()) {
      return auth_failure(400, "validation_failed", "User metadata must be a JSON object");
    }
    metadata = body["data"];
  }
  // The user name the row rules use. It may keep the letter case the user typed, but it must
  // name this address, or anyone could sign up under a second address as someone else. It is
  // bound in NFC, and the session's metadata carries that same form.
  const std::string local_part = email->substr(0, email->find('@'));
  std::string username = local_part;
  if (metadata.contains("username") && metadata["username"].is_string() &&
      !metadata["username"].get<std::string>().empty()) {
    const std::string requested = metadata["username"].get<std::string>();
    // The requested name, once folded, must equal the folded local part exactly; the stored name
    // keeps the form the user typed, in NFC, and the metadata is rewritten to match.
    if (fold_user_name(requested) != local_part) {
      return auth_failure(422, "validation_failed", "The user name must match the e-mail address's local part");
    }
    username = nfc(requested);
    metadata["username"] = username;
  }

  // Every sign-up that would cost a hash counts, whether or not the name is free.
  if (!attempts_.allows(AttemptLimiter::Kind::sign_up, *email, client)) return rate_limited();
  // Counted before the hash and before uniqueness is known, so a name already taken costs the same
  // as a free one.
  attempts_.count(AttemptLimiter::Kind::sign_up, *email, client);
  char hash[crypto_pwhash_STRBYTES];
  // Hashed before the lock is taken at the next step, so the slow hash never holds up other
  // writers.
  if (hash_password(hash, *password) != 0) {
    return auth_failure(500, "unexpected_failure", "Cannot hash the password");
  }

  // Held through the insert and start_session, which expects the lock to be held.
  auto guard = db_.lock();
  UserRow row{random_uuid_v4(),
              *email,
              username,
              metadata.dump(-1, ' ', false, json::error_handler_t::replace),
              iso_timestamp_utc(now_unix_micros(), true),
              "",
              ""};
  row.updated_at = row.created_at;
  {
    Statement st(db_.handle(),
                 "INSERT INTO users (id, email, username, password_hash, user_metadata, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bind_all({row.id, row.email, row.username, std::string(hash), row.metadata, row.created_at, row.updated_at});
    const int rc = st.step();
    // A constraint failure is reported as the address already being registered.
    if (rc == SQLITE_CONSTRAINT) {
      return auth_failure(422, "user_already_exists", "User already registered");
    }
    if (rc != SQLITE_DONE) return auth_failure(500, "unexpected_failure", "Cannot store the account");
  }
  return start_session(row);
}

Result<json> Accounts::sign_in_with_password(const json& body, const std::string& client) {
  // Every malformed or wrong credential gets this same answer; only a body that is not an object
  // is told apart.
  const Failure invalid = auth_failure(400, "invalid_credentials", "Invalid login credentials");
  if (!body.is_object()) return auth_failure(400, "validation_failed", "Request body must be a JSON object");
  if (!body.contains("email") || !body.contains("password") || !body["password"].is_string()) {
    return invalid;
  }
  const auto email = normalise_email(body["email"]);
  if (!email) return invalid;
  const std::string password = body["password"].get<std::string>();
  if (password.size() > kMaxPasswordBytes) return invalid;

  // Limited whether or not the name exists, so the answer says nothing about that either.
  if (!attempts_.allows(AttemptLimiter::Kind::sign_in, *email, client)) return rate_limited();

  std::string hash;
  std::optional<UserRow> user;
  {
    // The reader is released at the end of this block, before the hash check.
    const auto reader = db_.reader();
    user = find_user_by_email(reader.handle(), *email, &hash);
  }
  // The hash check runs without the database lock: it takes a noticeable moment by design.
  // An unknown name is checked against the stand-in, so both refusals take the same time.
  const std::string& checked = user ? hash : stand_in_hash_;
  const bool matches = crypto_pwhash_str_verify(checked.c_str(), password.data(), password.size()) == 0;
  if (!user || !matches) {
    // Only failures are counted; a success clears the account's record through succeeded.
    attempts_.count(AttemptLimiter::Kind::sign_in, *email, client);
    return invalid;
  }
  attempts_.succeeded(*email);
  auto guard = db_.lock();
  return start_session(*user);
}

// Looks up a presented refresh token by its hash and the session it belongs to. A token that is
// already revoked ends the session. A live one is revoked and replaced in one transaction, and the
// new pair keeps the same session_id.
Result<json> Accounts::refresh(const json& body) {
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string()) {
    return auth_failure(400, "validation_failed", "Refresh token is missing");
  }
  const std::string token_hash = sha256_hex(body["refresh_token"].get<std::string>());
  auto guard = db_.lock();
  std::string session_id, user_id;
  bool revoked = false;
  {
    Statement st(db_.handle(),
                 "SELECT t.session_id, t.revoked, s.user_id FROM refresh_tokens t "
                 "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?");
    st.bind(1, token_hash);
    // The join also makes a token whose session has been deleted read as not found.
    if (st.step() != SQLITE_ROW) {
      return auth_failure(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    session_id = std::string(st.column_text(0));
    revoked = st.column_int(1) != 0;
    user_id = std::string(st.column_text(2));
  }
  if (revoked) {
    // A rotated token came back: someone holds a copy, so the whole session ends.
    Statement st(db_.handle(), "DELETE FROM sessions WHERE id = ?");
    st.bind(1, session_id);
    // Once the session row is gone, authenticate refuses every access token that carries that
    // session_id.
    st.step();
    return auth_failure(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  // Runs on the writer handle, since the lock is already held.
  const auto user = find_user_by_id(db_.handle(), user_id);
  if (!user) {
    return auth_failure(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  }
  Transaction tx(db_);
  if (!tx.begun()) return auth_failure(500, "unexpected_failure", "Database is busy");
  {
    Statement st(db_.handle(), "UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?");
    st.bind(1, token_hash);
    if (st.step() != SQLITE_DONE) return auth_failure(500, "unexpected_failure", "Cannot refresh");
  }
  // The new token joins the same session, so the session_id in access tokens stays the same across
  // refreshes.
  const std::string next = insert_refresh_token(session_id);
  if (next.empty() || !tx.commit()) return auth_failure(500, "unexpected_failure", "Cannot refresh");
  return session_json(*user, session_id, next);
}

Status Accounts::sign_out(const Identity& who, std::string_view scope) {
  const char* sql = nullptr;
  // An empty scope means global, ending every session of the user. "local" ends only the caller's
  // own session, and "others" ends all but it.
  if (scope.empty() || scope == "global") {
    sql = "DELETE FROM sessions WHERE user_id = ?1";
  } else if (scope == "local") {
    sql = "DELETE FROM sessions WHERE user_id = ?1 AND id = ?2";
  } else if (scope == "others") {
    sql = "DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2";
  } else {
    return auth_failure(400, "validation_failed", "Unsupported sign-out scope");
  }
  auto guard = db_.lock();
  Statement st(db_.handle(), sql);
  st.bind(1, who.user_id);
  // ?2 is bound only for the statements that use it.
  if (scope == "local" || scope == "others") st.bind(2, who.session_id);
  if (st.step() != SQLITE_DONE) return auth_failure(500, "unexpected_failure", "Cannot sign out");
  return std::nullopt;
}

Result<json> Accounts::user(const Identity& who) {
  const auto reader = db_.reader();
  const auto row = find_user_by_id(reader.handle(), who.user_id);
  // A valid token whose account row is gone gets 403.
  if (!row) return auth_failure(403, "user_not_found", "User from sub claim in JWT does not exist");
  return user_json(*row);
}

Status Accounts::refold_stored_addresses() {
  auto guard = db_.lock();
  std::vector<std::pair<std::string, std::string>> changed;
  {
    Statement st(db_.handle(), "SELECT id, email FROM users");
    while (st.step() == SQLITE_ROW) {
      const std::string email(st.column_text(1));
      const std::string folded = fold_user_name(email);
      if (folded != email) changed.emplace_back(std::string(st.column_text(0)), folded);
    }
  }
  for (const auto& [id, folded] : changed) {
    Statement st(db_.handle(), "UPDATE users SET email = ? WHERE id = ?");
    st.bind(1, folded);
    st.bind(2, id);
    // An address already taken in its folded form stays as it was: that account keeps its data,
    // though its name now signs in to the other one.
    const int rc = st.step();
    // No transaction wraps the loop, so a 500 here leaves the rows updated so far as they are.
    if (rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) {
      return auth_failure(500, "unexpected_failure", "Cannot update stored addresses");
    }
  }
  return std::nullopt;
}

// Checks the signature and expiry first, then the claims, then that a session row matches both the
// session id and the user id.
Result<Identity> Accounts::authenticate(std::string_view access_token) {
  json claims;
  switch (signer_.verify(access_token, claims, now_unix_seconds())) {
    case JwtSigner::Check::valid:
      break;
    case JwtSigner::Check::expired:
      return auth_failure(401, "jwt_expired", "JWT expired");
    default:
      return auth_failure(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
  }
  if (!claims.contains("sub") || !claims["sub"].is_string() || !claims.contains("session_id") ||
      !claims["session_id"].is_string() || claims.value("role", json()) != "authenticated") {
    return auth_failure(401, "bad_jwt", "invalid JWT: missing claims");
  }
  // email and username are filled from the database, not the token, so they reflect the current
  // row.
  Identity who{claims["sub"].get<std::string>(), claims["session_id"].get<std::string>(), "", ""};
  const auto reader = db_.reader();
  Statement st(reader.handle(),
               "SELECT u.email, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
               "WHERE s.id = ? AND s.user_id = ?");
  st.bind(1, who.session_id);
  st.bind(2, who.user_id);
  if (st.step() != SQLITE_ROW) {
    return auth_failure(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  who.email = std::string(st.column_text(0));
  who.username = std::string(st.column_text(1));
  return who;
}

}  // namespace tavro::backend

/*
 * Holds the whole schema as one SQL script and applies it on the writing connection. Every
 * statement is conditional, so running it on each start creates any missing tables and indexes and
 * leaves existing ones as they are.
 */
#include "store/schema.h"

namespace tavro::backend {

namespace {
// Sessions cascade from users, and refresh tokens from sessions, because Database::open turns
// foreign keys on. The objects key (bucket, name) is what finish_upload's INSERT OR REPLACE
// matches against. The DROP removes an index named songs_created when one is present.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  -- Bound once at sign-up; the row rules compare uploaded_by with this, never with metadata.
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  user_metadata TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_sign_in_at TEXT
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  revoked INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE IF NOT EXISTS songs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  artist TEXT NOT NULL DEFAULT '',
  uploaded_by TEXT NOT NULL,
  file_url TEXT NOT NULL,
  cover_url TEXT NOT NULL DEFAULT '',
  is_private INTEGER NOT NULL DEFAULT 0 CHECK (is_private IN (0, 1)),
  created_at TEXT NOT NULL
);
-- The library query's order, with the row rule's columns after it: rows it skips (other
-- people's private uploads, an earlier page's rows) are read from the index, not the table.
CREATE INDEX IF NOT EXISTS songs_library ON songs(created_at, id, is_private, uploaded_by);
DROP INDEX IF EXISTS songs_created;
CREATE INDEX IF NOT EXISTS songs_uploader ON songs(uploaded_by);
CREATE TABLE IF NOT EXISTS objects (
  bucket TEXT NOT NULL,
  name TEXT NOT NULL,
  id TEXT NOT NULL,
  owner TEXT,
  content_type TEXT NOT NULL,
  cache_control TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (bucket, name)
);
)sql";
}  // namespace

Status ensure_schema(Database& db) {
  // The lock serialises use of the writing connection. sqlite3_exec runs the script's statements
  // in turn and stops at the first error.
  auto guard = db.lock();
  if (!db.exec(kSchema)) {
    return Failure{500, "schema", "cannot create the database tables: " + db.last_error(), "", ""};
  }
  return std::nullopt;
}

}  // namespace tavro::backend

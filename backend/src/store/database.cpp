#include "store/database.h"

#include <cstdio>
#include <memory>

namespace tavro::backend {

Statement::Statement(sqlite3* db, std::string_view sql) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, const SqlValue& value) {
  if (!stmt_) return;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    sqlite3_bind_int64(stmt_, index, *i);
  } else {
    const auto& s = std::get<std::string>(value);
    sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
}

void Statement::bind_all(const std::vector<SqlValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string_view Statement::column_text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int Statement::column_count() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

namespace {

// SQLite's memory accounting puts one process-wide mutex around every allocation and free, and
// a free may trim the heap (a system call that waits on the address space, which the hashing
// threads' large maps and unmaps hold): one reader caught there stalls every other connection.
// Nothing here reads those statistics. It must be set before SQLite starts.
bool memory_accounting_off() {
  static const bool off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  return off;
}

}  // namespace

Result<std::unique_ptr<Database>> Database::open(const std::string& path, size_t readers) {
  if (!memory_accounting_off()) {
    std::fprintf(stderr, "tavro-backend: SQLite started before its memory accounting could be turned off\n");
  }
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close(raw);
    return Failure{500, "database_open", "cannot open database " + path + ": " + msg, "", ""};
  }
  std::unique_ptr<Database> db(new Database(raw));
  sqlite3_busy_timeout(raw, 5000);
  // WAL plus FULL sync: a commit that returned survives a crash of the process or the machine.
  if (!db->exec("PRAGMA journal_mode=WAL") || !db->exec("PRAGMA synchronous=FULL") ||
      !db->exec("PRAGMA foreign_keys=ON")) {
    return Failure{500, "database_open", "cannot configure database " + path + ": " + db->last_error(), "", ""};
  }
  for (size_t i = 0; i < readers; ++i) {
    sqlite3* reader = nullptr;
    if (sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(reader, "PRAGMA query_only=1", nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string msg = reader ? sqlite3_errmsg(reader) : "out of memory";
      sqlite3_close(reader);
      return Failure{500, "database_open", "cannot open a reader on " + path + ": " + msg, "", ""};
    }
    sqlite3_busy_timeout(reader, 5000);
    db->readers_.push_back(reader);
  }
  db->free_readers_ = db->readers_;
  return db;
}

Database::~Database() {
  for (sqlite3* reader : readers_) sqlite3_close(reader);
  sqlite3_close(db_);
}

Database::Reader Database::reader() {
  std::unique_lock<std::mutex> guard(readers_mutex_);
  // Without reading connections of its own (readers = 0) the writer serves, one at a time.
  if (readers_.empty()) {
    mutex_.lock();
    return Reader(this, db_);
  }
  reader_free_.wait(guard, [this] { return !free_readers_.empty(); });
  sqlite3* handle = free_readers_.back();
  free_readers_.pop_back();
  return Reader(this, handle);
}

Database::Reader::~Reader() {
  if (!db_) return;
  if (handle_ == db_->db_) {
    db_->mutex_.unlock();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(db_->readers_mutex_);
    db_->free_readers_.push_back(handle_);
  }
  db_->reader_free_.notify_one();
}

bool Database::exec(std::string_view sql) {
  return sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Database::last_error() const { return sqlite3_errmsg(db_); }

Transaction::Transaction(Database& db) : db_(db) { begun_ = db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (begun_ && !done_) db_.exec("ROLLBACK");
}

bool Transaction::commit() {
  if (!begun_ || done_) return false;
  done_ = db_.exec("COMMIT");
  return done_;
}

}  // namespace tavro::backend

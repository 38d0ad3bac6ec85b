#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/failure.h"

namespace tavro::backend {

using SqlValue = std::variant<std::nullptr_t, int64_t, std::string>;

// One prepared statement; values are always bound, never spliced into SQL text.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return stmt_ != nullptr; }
  void bind(int index, const SqlValue& value);
  void bind_all(const std::vector<SqlValue>& values);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  int64_t column_int(int col) const;
  std::string_view column_text(int col) const;
  bool column_is_null(int col) const;
  int column_count() const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The service's single connection. Callers hold lock() across a unit of work.
class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  sqlite3* handle() { return db_; }
  // Runs statements without parameters (schema, BEGIN/COMMIT).
  bool exec(std::string_view sql);
  std::string last_error() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex mutex_;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  bool begun() const { return begun_; }
  bool commit();

 private:
  Database& db_;
  bool begun_ = false;
  bool done_ = false;
};

}  // namespace tavro::backend

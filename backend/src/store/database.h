#pragma once

#include <sqlite3.h>

#include <condition_variable>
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

// One writing connection, taken by one unit of work at a time (lock() and handle()), and a few
// reading connections that run beside it and each other: in WAL mode a reader sees the last
// commit made before its first statement and never waits for the writer.
class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::string& path, size_t readers = 8);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  sqlite3* handle() { return db_; }
  // Runs statements without parameters (schema, BEGIN/COMMIT) on the writing connection.
  bool exec(std::string_view sql);
  std::string last_error() const;

  // A reading connection for one unit of work; back to the pool when it goes.
  class Reader {
   public:
    Reader(Reader&& other) noexcept : db_(other.db_), handle_(other.handle_) { other.db_ = nullptr; }
    Reader& operator=(Reader&&) = delete;
    ~Reader();
    sqlite3* handle() const { return handle_; }

   private:
    friend class Database;
    Reader(Database* db, sqlite3* handle) : db_(db), handle_(handle) {}
    Database* db_;
    sqlite3* handle_;
  };
  // Waits for a free reading connection when all are in use.
  Reader reader();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex mutex_;
  std::vector<sqlite3*> readers_;
  std::vector<sqlite3*> free_readers_;
  std::mutex readers_mutex_;
  std::condition_variable reader_free_;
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

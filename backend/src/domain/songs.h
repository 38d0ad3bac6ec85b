#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/accounts.h"
#include "store/database.h"
#include "util/failure.h"

namespace tavro::backend {

using QueryParams = std::multimap<std::string, std::string>;

// One select answers at most this many rows, as the hosted service's default max-rows does;
// clients page through bigger results.
constexpr int64_t kMaxRowsPerSelect = 1000;

// Which of the matching rows come back: the request's Range header as first row and count;
// the query's limit and offset narrow it further.
struct RowWindow {
  int64_t offset = 0;
  std::optional<int64_t> limit;
  bool count_total = false;  // Prefer: count=exact
};

struct SelectedRows {
  std::string json;  // JSON array text
  int64_t offset = 0;
  int64_t rows = 0;
  std::optional<int64_t> total;
};

// The songs catalogue with its row rules: a signed-in user sees public rows and their own,
// and inserts only rows that carry their own user name, whatever filter the client sends.
class Songs {
 public:
  explicit Songs(Database& db) : db_(db) {}

  // The visible rows that match the query, within the window and the row cap.
  Result<SelectedRows> select(const Identity& who, const QueryParams& query, RowWindow window);

  struct InsertOptions {
    bool return_rows = false;      // Prefer: return=representation
    bool missing_default = false;  // Prefer: missing=default
  };
  // The inserted rows as JSON array text when asked for, else "".
  Result<std::string> insert(const Identity& who, const nlohmann::json& body, const QueryParams& query,
                             InsertOptions options);

 private:
  // offset and limit < 0 mean none; the count runs in the same transaction when asked for.
  Result<SelectedRows> run_select(const std::vector<int>& columns, const std::string& where,
                                  const std::vector<SqlValue>& params, const std::string& order, int64_t offset,
                                  int64_t limit, bool count_total);
  Database& db_;
};

}  // namespace tavro::backend

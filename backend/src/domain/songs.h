#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "domain/accounts.h"
#include "store/database.h"
#include "util/failure.h"

namespace tavro::backend {

using QueryParams = std::multimap<std::string, std::string>;

// The songs catalogue with its row rules: a signed-in user sees public rows and their own,
// and inserts only rows that carry their own user name, whatever filter the client sends.
class Songs {
 public:
  explicit Songs(Database& db) : db_(db) {}

  // JSON array text of the visible rows that match the query.
  Result<std::string> select(const Identity& who, const QueryParams& query);

  struct InsertOptions {
    bool return_rows = false;   // Prefer: return=representation
    bool missing_default = false;  // Prefer: missing=default
  };
  // The inserted rows as JSON array text when asked for, else "".
  Result<std::string> insert(const Identity& who, const nlohmann::json& body,
                             const QueryParams& query, InsertOptions options);

 private:
  Result<std::string> run_select(const std::vector<int>& columns, const std::string& where,
                                 const std::vector<SqlValue>& params, const std::string& order);
  Database& db_;
};

}  // namespace tavro::backend

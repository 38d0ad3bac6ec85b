#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/table_schema.h"
#include "store/database.h"
#include "util/failure.h"

namespace tavro::backend {

// The REST filter grammar: "col=op.value" parameters and "or=(...)"/"and=(...)" trees, whose
// values may be double-quoted with backslash escapes. Parsed into a tree, then rendered as SQL
// whose values are all bound parameters; column names come only from the table schema.
struct FilterNode {
  enum class Kind { condition, all_of, any_of };
  Kind kind = Kind::condition;
  bool negated = false;
  int column = -1;
  std::string op;  // eq, neq, gt, gte, lt, lte, is
  std::string value;
  std::vector<FilterNode> children;
};

// key is the parameter name ("or", "and", "not.or", "not.and"); value is "(...)".
Result<FilterNode> parse_logic_parameter(const TableSchema& table, std::string_view key, std::string_view value);
// key is a column name; value is "[not.]op.value" with the value taken literally.
Result<FilterNode> parse_column_parameter(const TableSchema& table, std::string_view key, std::string_view value);

// Appends the SQL for node to sql and its bound values to params.
Status render_filter(const TableSchema& table, const FilterNode& node, std::string& sql, std::vector<SqlValue>& params);

struct OrderTerm {
  int column;
  bool ascending;
  bool nulls_first;
};
Result<std::vector<OrderTerm>> parse_order(const TableSchema& table, std::string_view value);
// "*" or a comma list of column names; returns column indexes in output order.
Result<std::vector<int>> parse_select(const TableSchema& table, std::string_view value);

// Converts a filter or body value to the column's storage form, as the database would.
Result<SqlValue> coerce_text_value(const TableSchema& table, int column, std::string_view text);

bool is_logic_key(std::string_view key);

// One request's filters hold at most this many conditions together: past it the SQL outgrows
// what the database evaluates, and no page of this catalogue asks for nearly as many.
constexpr size_t kMaxFilterConditions = 500;
size_t count_conditions(const FilterNode& node);
Failure filter_too_large();

}  // namespace tavro::backend

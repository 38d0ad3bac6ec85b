/*
 * Parses query-string filters, order lists and select lists against one table's schema, and
 * renders filter trees as SQL text with bound values. Column parameters go through split_operator
 * and logic trees through LogicParser, a recursive-descent reader over one string that tracks its
 * position, nesting depth and item count. Both produce FilterNode trees. render_filter then walks
 * a tree, quoting only schema column names and converting each value with coerce_text_value into
 * params, in the same order as its "?" marks. count_conditions lets a caller cap the total number
 * of conditions across a request's filters.
 */
#include "domain/filter.h"

#include <cerrno>
#include <cstdlib>

#include "util/ascii.h"
#include "util/json_text.h"

namespace tavro::backend {
namespace {

// Deepest nesting of or(...)/and(...) a logic parameter may have; the outermost tree already
// counts as level one.
constexpr int kMaxDepth = 16;

// Every grammar error shares HTTP 400 and the PGRST100 code; the last field is left empty.
Failure parse_failure(std::string message, std::string details) {
  return Failure{400, "PGRST100", std::move(message), std::move(details), ""};
}

// Uses code 42703 and names the table, e.g. "column songs.foo does not exist".
Failure unknown_column(const TableSchema& table, std::string_view name) {
  return Failure{400, "42703", "column " + std::string(table.name) + "." + std::string(name) + " does not exist", "",
                 ""};
}

bool is_operator(std::string_view op) {
  return op == "eq" || op == "neq" || op == "gt" || op == "gte" || op == "lt" || op == "lte" || op == "is";
}

// Only A-Z are folded, so bytes outside ASCII pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Splits "[not.]op.rest" into its parts; the rest is the value.
Status split_operator(std::string_view text, bool& negated, std::string& op, std::string_view& rest,
                      const std::string& context) {
  // A single leading "not." negates; "not.not.eq.1" leaves "not" as the operator and fails.
  negated = false;
  if (text.substr(0, 4) == "not.") {
    negated = true;
    text.remove_prefix(4);
  }
  // Only the first dot splits, so "eq.1.5" gives op "eq" and value "1.5"; text with no dot at all,
  // such as "eq", is refused.
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    return parse_failure("failed to parse filter (" + context + ")", "expected an operator and a value");
  }
  op = std::string(text.substr(0, dot));
  if (!is_operator(op)) {
    return parse_failure("failed to parse filter (" + context + ")", "unknown or unsupported operator \"" + op + "\"");
  }
  rest = text.substr(dot + 1);
  return std::nullopt;
}

// Matched case-insensitively, so "is.NULL" and "is.True" pass; render_filter lowercases again
// before choosing the SQL.
Status check_is_value(const std::string& value, const std::string& context) {
  const std::string v = lower_ascii(value);
  if (v == "null" || v == "true" || v == "false" || v == "unknown") return std::nullopt;
  return parse_failure("failed to parse filter (" + context + ")", "\"is\" takes null, true, false or unknown");
}

// Reads one logic-tree string. pos_ is the index of the next unread character and moves forward
// except where parse_item steps back. depth_ and items_ persist over the whole string, so the item
// cap covers all nested trees together.
class LogicParser {
 public:
  LogicParser(const TableSchema& table, std::string_view text, std::string context)
      : table_(table), text_(text), context_(std::move(context)) {}

  // Called with pos_ on the "(" of a tree; on success pos_ sits just past the matching ")". A tree
  // needs at least one item, so "or=()" fails with "expected a column and an operator".
  Result<FilterNode> parse_tree(FilterNode::Kind kind, bool negated) {
    FilterNode node;
    node.kind = kind;
    node.negated = negated;
    if (!expect('(')) return error("expected \"(\"");
    if (++depth_ > kMaxDepth) {
      return parse_failure(
          "The filter nests too deeply: at most " + std::to_string(kMaxDepth) + " levels of and/or are allowed", "");
    }
    while (true) {
      // items_ counts every item of every tree in this string, nested and/or items included, so
      // the cap trips even though count_conditions counts only leaves.
      if (++items_ > kMaxFilterConditions) return filter_too_large();
      auto item = parse_item();
      if (!item.ok()) return item;
      node.children.push_back(std::move(item.value()));
      // Whitespace is skipped only before an item, so a space before "," or ")" belongs to an
      // unquoted value, or is an error after a quoted one.
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ')') {
        ++pos_;
        break;
      }
      return error("expected \",\" or \")\"");
    }
    --depth_;
    return node;
  }

  bool at_end() const { return pos_ == text_.size(); }
  // Positions are reported one-based: a failure at the first character says "position 1".
  Failure error(const std::string& what) const {
    return parse_failure("failed to parse logic tree (" + context_ + ")",
                         what + " at position " + std::to_string(pos_ + 1));
  }

 private:
  // Returns NUL past the end so callers can compare without a bounds check.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool expect(char c) {
    // The at_end test keeps a NUL argument from matching the past-the-end value.
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  // Advances only when the text at pos_ starts with word exactly; on a mismatch pos_ is untouched.
  bool consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Result<FilterNode> parse_item() {
    while (peek() == ' ' && !at_end()) ++pos_;
    bool negated = false;
    const size_t start = pos_;
    // A "not." prefix is kept only if "or(" or "and(" follows. Otherwise pos_ returns to start,
    // and a condition's negation must come after its column, as in "title.not.eq.x".
    if (consume("not.")) negated = true;
    if (consume("or(")) {
      // Steps back over the "(" so parse_tree can expect it.
      --pos_;
      return parse_tree(FilterNode::Kind::any_of, negated);
    }
    if (consume("and(")) {
      --pos_;
      return parse_tree(FilterNode::Kind::all_of, negated);
    }
    pos_ = start;
    // column.[not.]op.value
    const size_t dot = text_.find('.', pos_);
    if (dot == std::string_view::npos) return error("expected a column and an operator");
    const std::string_view column = text_.substr(pos_, dot - pos_);
    // These characters mean the search for a dot ran past an item boundary: in "a,b.eq.1" the
    // column would be read as "a,b".
    for (char c : column) {
      if (c == ',' || c == '(' || c == ')' || c == '"') return error("unexpected character in a column name");
    }
    FilterNode node;
    // find gives a negative index for a name not in the schema; the failure is kept in unknown_ as
    // well as returned.
    node.column = table_.find(column);
    if (node.column < 0) {
      unknown_ = unknown_column(table_, column);
      return *unknown_;
    }
    pos_ = dot + 1;
    if (consume("not.")) node.negated = true;
    // The operator runs to the next dot; everything after that is the value.
    const size_t op_dot = text_.find('.', pos_);
    if (op_dot == std::string_view::npos) return error("expected an operator and a value");
    node.op = std::string(text_.substr(pos_, op_dot - pos_));
    if (!is_operator(node.op)) return error("unknown or unsupported operator \"" + node.op + "\"");
    pos_ = op_dot + 1;
    auto value = parse_value();
    if (!value.ok()) return value.failure();
    node.value = std::move(value.value());
    if (node.op == "is") {
      if (auto bad = check_is_value(node.value, context_)) return *bad;
    }
    return node;
  }

  // Leaves pos_ on the "," or ")" that ends the value, or at the end of the text, for parse_tree
  // to read next.
  Result<std::string> parse_value() {
    std::string out;
    if (peek() == '"' && !at_end()) {
      ++pos_;
      while (true) {
        if (at_end()) return error("unterminated quoted value");
        const char c = text_[pos_++];
        if (c == '"') break;
        // A backslash makes the next character part of the value whatever it is, so an escaped
        // quote or backslash neither ends the value nor escapes anything else.
        if (c == '\\') {
          if (at_end()) return error("unterminated quoted value");
          out += text_[pos_++];
          continue;
        }
        out += c;
      }
      // A quoted value must end its item, so "title.eq."a"b" is refused.
      if (peek() != ',' && peek() != ')') return error("expected \",\" or \")\" after a quoted value");
      return out;
    }
    // An unquoted value may be empty, as in "title.eq.", and keeps any spaces inside it.
    while (!at_end() && peek() != ',' && peek() != ')') {
      const char c = text_[pos_++];
      if (c == '(' || c == '"') return error("reserved character in an unquoted value; quote the value");
      out += c;
    }
    return out;
  }

  const TableSchema& table_;
  std::string_view text_;
  std::string context_;
  size_t pos_ = 0;
  int depth_ = 0;
  size_t items_ = 0;
  std::optional<Failure> unknown_;
};

// Accepts an optional sign followed by digits, at most 20 characters in all, which is enough for
// "-9223372036854775808". Leading zeros are allowed, so "007" gives 7.
bool parse_int64(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  // strtoll needs a NUL-terminated buffer, which a string_view does not promise.
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(copy.c_str(), &end, 10);
  // ERANGE catches values beyond the int64 range, such as "9223372036854775808", that pass the
  // length check.
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return false;
  out = v;
  return true;
}

// Trims ASCII space first, so " Yes " gives 1; the result is the 1 or 0 that booleans are stored
// as.
std::optional<int64_t> parse_pg_boolean(std::string_view text) {
  const std::string v = lower_ascii(trim_ascii_space(text));
  if (v == "t" || v == "true" || v == "y" || v == "yes" || v == "on" || v == "1") return 1;
  if (v == "f" || v == "false" || v == "n" || v == "no" || v == "off" || v == "0") return 0;
  return std::nullopt;
}

}  // namespace

// Counts leaves only, so "or=(a.eq.1,and(b.eq.2,c.eq.3))" counts 3.
size_t count_conditions(const FilterNode& node) {
  if (node.kind == FilterNode::Kind::condition) return 1;
  size_t n = 0;
  for (const auto& child : node.children) n += count_conditions(child);
  return n;
}

Failure filter_too_large() {
  return Failure{400, "PGRST100",
                 "The filter is too large: at most " + std::to_string(kMaxFilterConditions) +
                     " conditions are allowed in one request",
                 "", ""};
}

bool is_logic_key(std::string_view key) { return key == "or" || key == "and" || key == "not.or" || key == "not.and"; }

// A "not." on the key negates the whole tree. After it, any key other than "or" is taken as "and",
// so this relies on the key having passed is_logic_key.
Result<FilterNode> parse_logic_parameter(const TableSchema& table, std::string_view key, std::string_view value) {
  bool negated = false;
  if (key.substr(0, 4) == "not.") {
    negated = true;
    key.remove_prefix(4);
  }
  const auto kind = key == "or" ? FilterNode::Kind::any_of : FilterNode::Kind::all_of;
  // The raw value doubles as the context shown in error messages.
  LogicParser parser(table, value, std::string(value));
  auto tree = parser.parse_tree(kind, negated);
  if (!tree.ok()) return tree;
  // Text after the outer ")" is refused, e.g. "(a.eq.1)x".
  if (!parser.at_end()) return parser.error("unexpected text after the closing \")\"");
  return tree;
}

// Unlike logic trees, this value is neither unquoted nor split on commas: "title=eq."a,b"" matches
// the text quotes and all.
Result<FilterNode> parse_column_parameter(const TableSchema& table, std::string_view key, std::string_view value) {
  FilterNode node;
  node.column = table.find(key);
  if (node.column < 0) return unknown_column(table, key);
  const std::string context = std::string(key) + "=" + std::string(value);
  std::string_view rest;
  if (auto bad = split_operator(value, node.negated, node.op, rest, context)) return *bad;
  node.value = std::string(rest);
  if (node.op == "is") {
    if (auto bad = check_is_value(node.value, context)) return *bad;
  }
  return node;
}

// column must be a valid index from table.find. Integer text is trimmed, so " 42 " gives 42; text
// and timestamp values are kept byte for byte with no format check.
Result<SqlValue> coerce_text_value(const TableSchema& table, int column, std::string_view text) {
  const Column& col = table.columns[static_cast<size_t>(column)];
  switch (col.type) {
    case ColumnType::integer: {
      int64_t v = 0;
      if (!parse_int64(trim_ascii_space(text), v)) {
        return Failure{400, "22P02", "invalid input syntax for type bigint: " + json_string(text), "", ""};
      }
      return SqlValue{v};
    }
    case ColumnType::boolean: {
      const auto v = parse_pg_boolean(text);
      if (!v) {
        return Failure{400, "22P02", "invalid input syntax for type boolean: " + json_string(text), "", ""};
      }
      return SqlValue{*v};
    }
    case ColumnType::text:
    case ColumnType::timestamp:
      return SqlValue{std::string(text)};
  }
  // Reached only for a type value outside the listed enumerators.
  return SqlValue{nullptr};
}

// Every node, leaf or not, is wrapped in parentheses and gets NOT when negated.
// "not.or=(a.eq.1,b.is.null)" renders NOT (("a" = ?) OR ("b" IS NULL)) with the single param 1. A
// failure may leave sql and params partly appended.
Status render_filter(const TableSchema& table, const FilterNode& node, std::string& sql,
                     std::vector<SqlValue>& params) {
  if (node.negated) sql += "NOT ";
  sql += '(';
  if (node.kind != FilterNode::Kind::condition) {
    const char* joiner = node.kind == FilterNode::Kind::any_of ? " OR " : " AND ";
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i) sql += joiner;
      if (auto bad = render_filter(table, node.children[i], sql, params)) return bad;
    }
    sql += ')';
    return std::nullopt;
  }
  const Column& col = table.columns[static_cast<size_t>(node.column)];
  sql += '"';
  sql += col.name;
  sql += '"';
  // "is" binds no parameter. "null" and "unknown" both become IS NULL, but "unknown" is accepted
  // only on boolean columns.
  if (node.op == "is") {
    const std::string v = lower_ascii(node.value);
    if (v == "null" || v == "unknown") {
      if (v == "unknown" && col.type != ColumnType::boolean) {
        return Failure{400, "42883", "operator does not exist: \"is unknown\" on a non-boolean column", "", ""};
      }
      sql += " IS NULL)";
      return std::nullopt;
    }
    if (col.type != ColumnType::boolean) {
      return Failure{400, "42804", "argument of IS " + v + " must be type boolean", "", ""};
    }
    // Booleans are stored as 1 and 0, so "is.true" tests IS 1.
    sql += v == "true" ? " IS 1)" : " IS 0)";
    return std::nullopt;
  }
  // Exactly one entry matches, because the operator was checked at parse time and "is" returned
  // above.
  static const std::pair<std::string_view, std::string_view> kOps[] = {
      {"eq", " = ?"}, {"neq", " <> ?"}, {"gt", " > ?"}, {"gte", " >= ?"}, {"lt", " < ?"}, {"lte", " <= ?"}};
  for (const auto& [name, text] : kOps) {
    if (node.op == name) sql += text;
  }
  // Conversion errors surface here rather than at parse time: "id=eq.abc" fails with 22P02 only
  // when rendered.
  auto value = coerce_text_value(table, node.column, node.value);
  if (!value.ok()) return value.failure();
  params.push_back(std::move(value.value()));
  sql += ')';
  return std::nullopt;
}

// Each comma-separated item is a column name plus up to two dotted parts. asc or desc is accepted
// only as the second part, so "title.nullslast.desc" fails. If both nulls options are given, the
// last one wins.
Result<std::vector<OrderTerm>> parse_order(const TableSchema& table, std::string_view value) {
  std::vector<OrderTerm> terms;
  size_t start = 0;
  // The <= bound reads a final item after the last comma even when it is empty, so "title," is
  // refused.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view item = trim_ascii_space(value.substr(start, comma - start));
    std::vector<std::string_view> parts;
    size_t p = 0;
    while (p <= item.size()) {
      size_t dot = item.find('.', p);
      if (dot == std::string_view::npos) dot = item.size();
      parts.push_back(item.substr(p, dot - p));
      p = dot + 1;
    }
    if (parts.empty() || parts[0].empty() || parts.size() > 3) {
      return parse_failure("failed to parse order (" + std::string(value) + ")",
                           "expected column[.asc|.desc][.nullsfirst|.nullslast]");
    }
    OrderTerm term{table.find(parts[0]), true, false};
    if (term.column < 0) return unknown_column(table, parts[0]);
    bool nulls_given = false;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "asc" && i == 1) {
        term.ascending = true;
      } else if (parts[i] == "desc" && i == 1) {
        term.ascending = false;
      } else if (parts[i] == "nullsfirst" || parts[i] == "nullslast") {
        term.nulls_first = parts[i] == "nullsfirst";
        nulls_given = true;
      } else {
        return parse_failure("failed to parse order (" + std::string(value) + ")",
                             "unexpected \"" + std::string(parts[i]) + "\"");
      }
    }
    // As in PostgreSQL: nulls sort as the largest values unless told otherwise.
    if (!nulls_given) term.nulls_first = !term.ascending;
    terms.push_back(term);
    start = comma + 1;
  }
  return terms;
}

// Duplicates are kept, and "*" may be mixed with names, so "*,title" lists title twice. Empty
// entries, as in "title,,id", are refused.
Result<std::vector<int>> parse_select(const TableSchema& table, std::string_view value) {
  std::vector<int> columns;
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view item = trim_ascii_space(value.substr(start, comma - start));
    if (item == "*") {
      for (size_t i = 0; i < table.columns.size(); ++i) columns.push_back(static_cast<int>(i));
    } else if (item.empty()) {
      return parse_failure("failed to parse select parameter (" + std::string(value) + ")", "empty column name");
    } else {
      const int index = table.find(item);
      if (index < 0) return unknown_column(table, item);
      columns.push_back(index);
    }
    start = comma + 1;
  }
  return columns;
}

}  // namespace tavro::backend

/*
 * Serves reads and writes of the songs table. songs_table fixes the schema; select turns query
 * parameters into a WHERE clause led by a row-visibility rule, plus ordering and a row window.
 * run_select executes the query and writes the JSON array text directly. insert validates every
 * row of a JSON object or array against the schema and the caller's identity, writes all rows in
 * one transaction with one created_at, then reads them back through run_select. Database messages
 * go only to stderr.
 */
#include "domain/songs.h"

#include <algorithm>
#include <cstdio>

#include "domain/filter.h"
#include "util/ascii.h"
#include "util/clock.h"
#include "util/json_text.h"

namespace tavro::backend {

using nlohmann::json;

const TableSchema& songs_table() {
  // Built on first call and shared afterwards; this order is the index order that find, "*" and
  // default column lists use.
  static const TableSchema table{"songs",
                                 {
                                     {"id", ColumnType::integer, false, false, false},
                                     {"title", ColumnType::text, true, true, false},
                                     {"artist", ColumnType::text, true, false, false},
                                     {"uploaded_by", ColumnType::text, true, true, false},
                                     {"file_url", ColumnType::text, true, true, false},
                                     {"cover_url", ColumnType::text, true, false, false},
                                     {"is_private", ColumnType::boolean, true, false, false},
                                     {"created_at", ColumnType::timestamp, false, false, false},
                                 }};
  return table;
}

namespace {

// The database's own text names tables and internals: it goes to the log, never to the client.
Failure internal_failure(sqlite3* handle, const char* what) {
  std::fprintf(stderr, "tavro-backend: %s: %s\n", what, sqlite3_errmsg(handle));
  return Failure{500, "XX000", "The database could not complete the request", "", ""};
}

// Returned when a row's bound uploaded_by is not the caller's username.
Failure rls_violation() {
  return Failure{403, "42501", "new row violates row-level security policy for table \"songs\"", "", ""};
}

// Names come from the schema, never from the request, and are double-quoted.
std::string select_list(const TableSchema& table, const std::vector<int>& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    out += table.columns[static_cast<size_t>(columns[i])].name;
    out += '"';
  }
  return out;
}

// Parses `columns="a","b"` (quotes optional).
Result<std::vector<int>> parse_columns_param(const TableSchema& table, std::string_view value) {
  std::vector<int> out;
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view name = trim_ascii_space(value.substr(start, comma - start));
    // Quotes are removed only as a matching outer pair; a lone leading quote stays part of the
    // looked-up name.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
    }
    const int index = table.find(name);
    if (index < 0) {
      return Failure{400, "PGRST204",
                     "Could not find the '" + std::string(name) + "' column of 'songs' in the schema cache", "", ""};
    }
    out.push_back(index);
    start = comma + 1;
  }
  return out;
}

// Null is accepted only for nullable columns. Boolean columns take JSON true/false as 1/0, or a
// string read as a PostgreSQL boolean ("yes" gives 1). Numbers and other JSON types are refused
// for them.
Result<SqlValue> json_to_sql(const TableSchema& table, int column, const json& value) {
  const Column& col = table.columns[static_cast<size_t>(column)];
  if (value.is_null()) {
    if (!col.nullable) {
      return Failure{
          400, "23502",
          "null value in column \"" + std::string(col.name) + "\" of relation \"songs\" violates not-null constraint",
          "", ""};
    }
    return SqlValue{nullptr};
  }
  if (col.type == ColumnType::boolean) {
    if (value.is_boolean()) return SqlValue{int64_t{value.get<bool>() ? 1 : 0}};
    if (value.is_string()) return coerce_text_value(table, column, value.get<std::string>());
    return Failure{400, "22P02",
                   "invalid input syntax for type boolean: " +
                       json_string(value.dump(-1, ' ', false, json::error_handler_t::replace)),
                   "", ""};
  }
  // Strings are bound unchanged; objects and arrays fall through to the refusal at the end. A
  // number such as 3.5 is bound as the text "3.5".
  if (value.is_string()) return SqlValue{value.get<std::string>()};
  // As PostgreSQL's json-to-text: scalars keep their JSON spelling.
  if (value.is_number() || value.is_boolean()) {
    return SqlValue{value.dump(-1, ' ', false, json::error_handler_t::replace)};
  }
  return Failure{400, "22P02", "invalid input syntax for column \"" + std::string(col.name) + "\"", "", ""};
}

// index is the position in the result row and type the schema type of that column; any nonzero
// value in a boolean column prints as true.
void append_column_json(std::string& out, const Statement& st, int index, ColumnType type) {
  if (st.column_is_null(index)) {
    out += "null";
    return;
  }
  switch (type) {
    case ColumnType::integer:
      out += std::to_string(st.column_int(index));
      break;
    case ColumnType::boolean:
      out += st.column_int(index) ? "true" : "false";
      break;
    case ColumnType::text:
    case ColumnType::timestamp:
      append_json_string(out, st.column_text(index));
      break;
  }
}

}  // namespace

Result<SelectedRows> Songs::run_select(const std::vector<int>& columns, const std::string& where,
                                       const std::vector<SqlValue>& params, const std::string& order, int64_t offset,
                                       int64_t limit, bool count_total) {
  const TableSchema& table = songs_table();
  // where and order are SQL text the caller built from schema names and "?" marks, and params must
  // match the marks in where, in order.
  std::string sql = "SELECT " + select_list(table, columns) + " FROM songs WHERE " + where + order;
  std::vector<SqlValue> all = params;
  // A negative limit with a positive offset still emits LIMIT, which SQLite treats as no limit;
  // passing -1 for both omits the clause.
  if (limit >= 0 || offset > 0) {
    sql += " LIMIT ? OFFSET ?";
    all.emplace_back(std::in_place_type<int64_t>, limit);
    all.emplace_back(std::in_place_type<int64_t>, offset < 0 ? 0 : offset);
  }
  // Member names are written once per column, not once per row.
  std::vector<std::string> keys;
  for (int c : columns) keys.push_back(json_string(table.columns[static_cast<size_t>(c)].name) + ":");

  SelectedRows out;
  out.offset = offset < 0 ? 0 : offset;
  const auto reader = db_.reader();
  sqlite3* const handle = reader.handle();
  // The count and the rows come from one snapshot.
  const auto run = [handle](const char* sql) {
    return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  // Commits the read transaction on every return path. active is false when no count was asked for
  // or BEGIN failed; then the count and rows are not read from one snapshot. Statements declared
  // later are destroyed before this guard, so they are gone when COMMIT runs.
  struct EndRead {
    decltype(run)& end;
    bool active;
    ~EndRead() {
      if (active) end("COMMIT");
    }
  } end_read{run, count_total && run("BEGIN")};
  if (count_total) {
    Statement count(handle, "SELECT count(*) FROM songs WHERE " + where);
    if (!count.prepared()) return internal_failure(handle, "cannot prepare a count");
    // The count binds only the WHERE values, not the limit and offset.
    count.bind_all(params);
    if (count.step() != SQLITE_ROW) return internal_failure(handle, "a count failed");
    out.total = count.column_int(0);
  }
  Statement st(handle, sql);
  if (!st.prepared()) return internal_failure(handle, "cannot prepare a query");
  st.bind_all(all);
  std::string& json_out = out.json;
  json_out = "[";
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    // rows counts result rows while placing a comma before every row after the first.
    if (out.rows++ > 0) json_out += ',';
    json_out += '{';
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) json_out += ',';
      json_out += keys[i];
      append_column_json(json_out, st, static_cast<int>(i), table.columns[static_cast<size_t>(columns[i])].type);
    }
    json_out += '}';
  }
  // Any step result other than SQLITE_DONE means the rows stopped early, so the partial JSON is
  // discarded.
  if (rc != SQLITE_DONE) return internal_failure(handle, "a query failed");
  json_out += ']';
  return out;
}

namespace {

// Digits only, 1 to 18 of them, so the running v * 10 cannot overflow int64. "-1", "+1", "" and
// 19-digit values are refused.
Status parse_row_number(std::string_view key, std::string_view text, int64_t& out) {
  int64_t v = 0;
  bool ok = !text.empty() && text.size() <= 18;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) v = v * 10 + (c - '0');
  }
  if (!ok) {
    return Failure{400, "PGRST100", "failed to parse " + std::string(key) + " (" + std::string(text) + ")",
                   "expected a non-negative whole number", ""};
  }
  out = v;
  return std::nullopt;
}

}  // namespace

// Parameters apply in order. The last select, limit and offset win, and repeated order parameters
// append their terms. Every other key except apikey is a filter ANDed onto the row rule.
Result<SelectedRows> Songs::select(const Identity& who, const QueryParams& query, RowWindow window) {
  const TableSchema& table = songs_table();
  std::vector<int> columns;
  for (size_t i = 0; i < table.columns.size(); ++i) columns.push_back(static_cast<int>(i));
  // The row rule comes first and is not something a filter can widen.
  std::string where = "(is_private = 0 OR uploaded_by = ?)";
  // This value binds the row rule's "?". Each rendered filter appends its values after it, in the
  // order of its marks.
  std::vector<SqlValue> params{who.username};
  std::string order;
  size_t conditions = 0;
  std::optional<int64_t> query_limit;
  std::optional<int64_t> query_offset;
  for (const auto& [key, value] : query) {
    if (key == "apikey") continue;  // the key may come as a parameter; it is checked earlier
    if (key == "select") {
      auto parsed = parse_select(table, value);
      if (!parsed.ok()) return parsed.failure();
      columns = std::move(parsed.value());
    } else if (key == "limit" || key == "offset") {
      int64_t n = 0;
      if (auto bad = parse_row_number(key, value, n)) return *bad;
      (key == "limit" ? query_limit : query_offset) = n;
    } else if (key == "order") {
      auto terms = parse_order(table, value);
      if (!terms.ok()) return terms.failure();
      for (const auto& t : terms.value()) {
        order += order.empty() ? " ORDER BY " : ", ";
        order += '"';
        order += table.columns[static_cast<size_t>(t.column)].name;
        order += t.ascending ? "\" ASC" : "\" DESC";
        order += t.nulls_first ? " NULLS FIRST" : " NULLS LAST";
      }
    } else {
      auto node =
          is_logic_key(key) ? parse_logic_parameter(table, key, value) : parse_column_parameter(table, key, value);
      if (!node.ok()) return node.failure();
      conditions += count_conditions(node.value());
      if (conditions > kMaxFilterConditions) return filter_too_large();
      where += " AND ";
      if (auto bad = render_filter(table, node.value(), where, params)) return *bad;
    }
  }
  // Rows with equal times keep the order they were added in.
  order += order.empty() ? " ORDER BY id" : ", id";

  // The header's window and the query's, intersected, then the cap.
  const int64_t first = std::max(window.offset, query_offset.value_or(0));
  // Example: a header window of offset 10, limit 20 covers rows 10 to 29. With a query offset of
  // 15 and limit of 100, first is 15 and end is min(30, 115) = 30, so the limit is 15. With
  // neither limit, the page is kMaxRowsPerSelect rows.
  std::optional<int64_t> end;  // exclusive
  if (window.limit) end = window.offset + *window.limit;
  if (query_limit) {
    const int64_t query_end = query_offset.value_or(0) + *query_limit;
    if (!end || query_end < *end) end = query_end;
  }
  // An empty intersection gives a limit of 0, never a negative one.
  int64_t limit = end ? std::max<int64_t>(0, *end - first) : kMaxRowsPerSelect;
  if (limit > kMaxRowsPerSelect) limit = kMaxRowsPerSelect;
  auto rows = run_select(columns, where, params, order, first, limit, window.count_total);
  if (!rows.ok()) return rows;
  const auto& total = rows.value().total;
  // Checked only when a total was counted; an offset equal to the total yields an empty page, not
  // an error.
  if (total && first > *total) {
    return Failure{416, "PGRST103", "Requested range not satisfiable",
                   "An offset of " + std::to_string(first) + " was requested, but there are only " +
                       std::to_string(*total) + " rows.",
                   ""};
  }
  return rows;
}

// An empty array inserts nothing, and returns "[]" when rows are wanted.
Result<std::string> Songs::insert(const Identity& who, const json& body, const QueryParams& query,
                                  InsertOptions options) {
  const TableSchema& table = songs_table();
  if (!body.is_object() && !body.is_array()) {
    return Failure{400, "PGRST102", "Empty or invalid json", "", ""};
  }
  std::vector<json> rows;
  if (body.is_object()) {
    rows.push_back(body);
  } else {
    for (const auto& r : body) {
      if (!r.is_object()) return Failure{400, "PGRST102", "All object keys must match", "", ""};
      rows.push_back(r);
    }
  }
  std::optional<std::vector<int>> listed;
  std::vector<int> returned;
  for (size_t i = 0; i < table.columns.size(); ++i) returned.push_back(static_cast<int>(i));
  // columns fixes which keys of each row are read, ignoring the rest, and select picks the
  // returned columns. Any other parameter, filters included, is refused.
  for (const auto& [key, value] : query) {
    if (key == "apikey") continue;
    if (key == "columns") {
      auto parsed = parse_columns_param(table, value);
      if (!parsed.ok()) return parsed.failure();
      listed = std::move(parsed.value());
    } else if (key == "select") {
      auto parsed = parse_select(table, value);
      if (!parsed.ok()) return parsed.failure();
      returned = std::move(parsed.value());
    } else {
      return Failure{400, "PGRST100", "filters are not supported on insert", "", ""};
    }
  }

  struct PreparedRow {
    std::vector<int> columns;
    std::vector<SqlValue> values;
  };
  std::vector<PreparedRow> prepared;
  for (const auto& row : rows) {
    PreparedRow out;
    std::vector<int> columns;
    // Without columns, each row's own keys decide its columns, so rows of one array may set
    // different columns.
    if (listed) {
      columns = *listed;
    } else {
      for (const auto& item : row.items()) {
        const int index = table.find(item.key());
        if (index < 0) {
          return Failure{400, "PGRST204",
                         "Could not find the '" + item.key() + "' column of 'songs' in the schema cache", "", ""};
        }
        columns.push_back(index);
      }
    }
    for (int c : columns) {
      const Column& col = table.columns[static_cast<size_t>(c)];
      // A column not open to insert refuses the whole request with 403, whatever its value.
      if (!col.insertable) return Failure{403, "42501", "permission denied for table songs", "", ""};
      const std::string key(col.name);
      // A listed column absent from the row is skipped under missing_default, leaving it to the
      // table's default. Otherwise it is bound as null, which fails for a non-nullable column.
      if (!row.contains(key)) {
        if (options.missing_default) continue;
        auto value = json_to_sql(table, c, nullptr);
        if (!value.ok()) return value.failure();
      }
      auto value = json_to_sql(table, c, row.contains(key) ? row[key] : json(nullptr));
      if (!value.ok()) return value.failure();
      out.columns.push_back(c);
      out.values.push_back(std::move(value.value()));
    }
    // Runs after the bound set is known, so a required column skipped under missing_default is
    // still refused.
    for (const Column& col : table.columns) {
      if (!col.required_on_insert) continue;
      const int c = table.find(col.name);
      if (std::find(out.columns.begin(), out.columns.end(), c) == out.columns.end()) {
        return Failure{
            400, "23502",
            "null value in column \"" + std::string(col.name) + "\" of relation \"songs\" violates not-null constraint",
            "", ""};
      }
    }
    // Applies only when uploaded_by is bound: it must be a string equal to the caller's username,
    // so null or another name is refused.
    const int uploader = table.find("uploaded_by");
    for (size_t i = 0; i < out.columns.size(); ++i) {
      if (out.columns[i] != uploader) continue;
      const auto* name = std::get_if<std::string>(&out.values[i]);
      if (!name || *name != who.username) return rls_violation();
    }
    prepared.push_back(std::move(out));
  }

  std::vector<int64_t> ids;
  {
    // Validation above touches no database state. From here every row is written inside one
    // transaction while the lock is held, and any early return skips the commit.
    auto guard = db_.lock();
    Transaction tx(db_);
    if (!tx.begun()) return Failure{503, "PGRST000", "database is busy", "", ""};
    // One timestamp serves the whole request, so rows inserted together share created_at.
    const std::string created_at = iso_timestamp_utc(now_unix_micros(), false);
    for (auto& row : prepared) {
      std::string names = "\"created_at\"";
      std::string marks = "?";
      for (int c : row.columns) {
        names += ", \"";
        names += table.columns[static_cast<size_t>(c)].name;
        names += '"';
        marks += ", ?";
      }
      Statement st(db_.handle(), "INSERT INTO songs (" + names + ") VALUES (" + marks + ")");
      st.bind(1, created_at);
      // Parameter 1 is created_at, so row values start at parameter index 2.
      for (size_t i = 0; i < row.values.size(); ++i) st.bind(static_cast<int>(i + 2), row.values[i]);
      const int rc = st.step();
      // Any constraint failure, not only a check constraint, is reported as 23514.
      if (rc == SQLITE_CONSTRAINT) {
        return Failure{400, "23514", "new row for relation \"songs\" violates a check constraint", "", ""};
      }
      if (rc != SQLITE_DONE) return internal_failure(db_.handle(), "an insert failed");
      ids.push_back(sqlite3_last_insert_rowid(db_.handle()));
    }
    if (!tx.commit()) return internal_failure(db_.handle(), "a commit failed");
  }
  if (!options.return_rows) return std::string();
  if (ids.empty()) return std::string("[]");
  std::string where = "id IN (";
  std::vector<SqlValue> params;
  for (size_t i = 0; i < ids.size(); ++i) {
    where += i ? ", ?" : "?";
    params.emplace_back(std::in_place_type<int64_t>, ids[i]);
  }
  where += ')';
  // New rows are read back by id in a separate read without the row rule; -1 for offset and limit
  // adds no LIMIT.
  auto inserted = run_select(returned, where, params, " ORDER BY id", -1, -1, false);
  if (!inserted.ok()) return inserted.failure();
  return inserted.value().json;
}

}  // namespace tavro::backend

// libFuzzer target for the filter grammar: the first byte picks the parameter kind, the rest is
// its value. Every input must give a tree or a 400, and rendering must never fail otherwise.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "domain/filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro::backend;
  if (size == 0) return 0;
  static const char* const kKeys[] = {"or", "and", "not.or", "title", "is_private", "id", "order", "select"};
  const std::string key = kKeys[data[0] % 8];
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  const TableSchema& table = songs_table();
  if (key == "order") {
    auto r = parse_order(table, value);
    if (!r.ok() && r.failure().status != 400) std::abort();
    return 0;
  }
  if (key == "select") {
    auto r = parse_select(table, value);
    if (!r.ok() && r.failure().status != 400) std::abort();
    return 0;
  }
  auto node = is_logic_key(key) ? parse_logic_parameter(table, key, value) : parse_column_parameter(table, key, value);
  if (!node.ok()) {
    if (node.failure().status != 400) std::abort();
    return 0;
  }
  std::string sql;
  std::vector<SqlValue> params;
  if (auto bad = render_filter(table, node.value(), sql, params); bad && bad->status != 400) std::abort();
  return 0;
}

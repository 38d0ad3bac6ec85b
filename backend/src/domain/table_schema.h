/*
 * Describes a table's columns by name, type and insert rules; find does one linear pass comparing
 * names exactly, so a column name that differs only in case is not found.
 */
#pragma once

#include <string_view>
#include <vector>

namespace tavro::backend {

enum class ColumnType { integer, text, boolean, timestamp };

struct Column {
  std::string_view name;
  ColumnType type;
  bool insertable;
  bool required_on_insert;  // NOT NULL without a default
  bool nullable;
};

struct TableSchema {
  std::string_view name;
  std::vector<Column> columns;
  // Index into columns, or -1.
  int find(std::string_view column) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == column) return static_cast<int>(i);
    }
    return -1;
  }
};

const TableSchema& songs_table();

}  // namespace tavro::backend

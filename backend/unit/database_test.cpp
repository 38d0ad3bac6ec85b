#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/database.h"
#include "store/schema.h"

using namespace tavro::backend;

namespace {

struct TempDatabase {
  TempDatabase() {
    char tmpl[] = "/tmp/tavro-unit-XXXXXX";
    dir = mkdtemp(tmpl);
    auto opened = Database::open(dir + "/backend.sqlite3");
    EXPECT_TRUE(opened.ok());
    db = std::move(opened.value());
    EXPECT_FALSE(ensure_schema(*db));
  }
  ~TempDatabase() {
    db.reset();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::unique_ptr<Database> db;
};

std::string query_plan(sqlite3* handle, const std::string& sql) {
  Statement st(handle, "EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(st.prepared()) << sql;
  std::string plan;
  while (st.step() == SQLITE_ROW) plan += std::string(st.column_text(3)) + "\n";
  return plan;
}

}  // namespace

// Allocations must not share one process-wide lock: with SQLite's memory accounting on, every
// allocation and free of every connection takes the same mutex.
TEST(Database, AllocationsTakeNoSharedAccountingLock) {
  TempDatabase t;
  ASSERT_TRUE(
      t.db->exec("INSERT INTO songs (title, uploaded_by, file_url, created_at) "
                 "VALUES ('a', 'u', 'f', '2025-01-01T00:00:00Z')"));
  {
    const auto reader = t.db->reader();
    Statement st(reader.handle(), "SELECT * FROM songs");
    ASSERT_EQ(st.step(), SQLITE_ROW);
  }
  // Only counted while the accounting is on.
  EXPECT_EQ(sqlite3_memory_used(), 0);
  EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

// The library query (the row rule, the page's own copy of it, its order and a page window)
// walks one index in its order, and the row rule alone is answered from that index.
TEST(Database, LibraryQueryWalksOneIndexThatHoldsTheRowRule) {
  TempDatabase t;
  const std::string rule = "(is_private = 0 OR uploaded_by = ?)";
  const std::string order = " ORDER BY \"created_at\" ASC NULLS LAST, id";
  const auto reader = t.db->reader();
  const std::string page_plan =
      query_plan(reader.handle(), "SELECT * FROM songs WHERE " + rule + " AND " + rule + order + " LIMIT ? OFFSET ?");
  EXPECT_NE(page_plan.find("USING INDEX songs_library"), std::string::npos) << page_plan;
  EXPECT_EQ(page_plan.find("TEMP B-TREE"), std::string::npos) << page_plan;
  const std::string rule_plan = query_plan(reader.handle(), "SELECT id, created_at FROM songs WHERE " + rule + order);
  EXPECT_NE(rule_plan.find("USING COVERING INDEX songs_library"), std::string::npos) << rule_plan;
}

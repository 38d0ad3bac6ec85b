#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>

#include "domain/songs.h"
#include "store/database.h"
#include "store/schema.h"

using namespace tavro::backend;

// Whatever the database says when it fails, the client reads a message of the service's own.
TEST(ServiceErrors, DatabaseTextNeverReachesTheClient) {
  char tmpl[] = "/tmp/tavro-unit-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  {
    auto db = Database::open(dir + "/backend.sqlite3");
    ASSERT_TRUE(db.ok());
    ASSERT_FALSE(ensure_schema(*db.value()));
    Songs songs(*db.value());
    const Identity who{"u", "s", "unit@users.tavro.local", "unit"};
    // A schema gone wrong under the service: every statement on songs fails in SQLite.
    ASSERT_TRUE(db.value()->exec("DROP TABLE songs"));

    auto selected = songs.select(who, QueryParams{}, RowWindow{});
    ASSERT_FALSE(selected.ok());
    auto inserted = songs.insert(who, {{"title", "a"}, {"uploaded_by", "unit"}, {"file_url", "u"}}, {}, {});
    ASSERT_FALSE(inserted.ok());
    for (const Failure& f : {selected.failure(), inserted.failure()}) {
      EXPECT_EQ(f.status, 500);
      const std::string text = f.message + f.details + f.hint;
      EXPECT_EQ(text.find("no such table"), std::string::npos) << text;
      EXPECT_EQ(text.find("songs"), std::string::npos) << text;
      EXPECT_FALSE(f.message.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

/*
 * Tests the filter grammar by parsing query parameters against the songs table schema and
 * rendering them to SQL text plus a list of bound values. A local helper picks the logic or column
 * parser by key, renders the parsed node, and folds a failure from either step into one result. A
 * second helper turns the bound values into strings that can be compared. The cases cover quoted
 * values, nested trees with negation, malformed input refused with status 400, order and select
 * lists, and randomly mutated filters.
 */
#include <gtest/gtest.h>

#include <random>

#include "domain/filter.h"

using namespace tavro::backend;

namespace {

// Outcome of one parse-and-render. On failure, sql and params stay empty and failure holds the
// refusal; on success, failure is value-initialised.
struct Rendered {
  bool ok;
  std::string sql;
  std::vector<SqlValue> params;
  Failure failure;
};

// Keys that is_logic_key accepts, such as "or" or "not.or", take a parenthesised list; any other
// key names a column and takes operator.value. A refusal from either the parse or the render comes
// back with ok false.
Rendered render(std::string_view key, std::string_view value) {
  const TableSchema& table = songs_table();
  auto node = is_logic_key(key) ? parse_logic_parameter(table, key, value) : parse_column_parameter(table, key, value);
  if (!node.ok()) return {false, "", {}, node.failure()};
  Rendered out{true, "", {}, {}};
  // render_filter appends to out.sql and out.params and returns a failure only when it refuses the
  // tree.
  if (auto bad = render_filter(table, node.value(), out.sql, out.params)) return {false, "", {}, *bad};
  return out;
}

// Strings pass through unchanged, integers get a leading # so that #0 cannot be confused with the
// text "0", and any other alternative prints as NULL. The cases expect false to bind as #0.
std::vector<std::string> texts(const std::vector<SqlValue>& params) {
  std::vector<std::string> out;
  for (const auto& p : params) {
    if (const auto* s = std::get_if<std::string>(&p))
      out.push_back(*s);
    else if (const auto* i = std::get_if<int64_t>(&p))
      out.push_back("#" + std::to_string(*i));
    else
      out.push_back("NULL");
  }
  return out;
}

}  // namespace

TEST(FilterGrammar, QuotedValuesKeepEveryReservedCharacter) {
  // Each quoted value holds a character the grammar reserves: comma, dot, parentheses, an escaped
  // quote or a backslash. The expected params have the quotes stripped and the escapes undone, so
  // "Say \"hi\"" binds as Say "hi".
  const struct {
    const char* value;
    std::vector<std::string> params;
  } cases[] = {
      {R"f((is_private.eq.false,uploaded_by.eq."Anna, Béla"))f", {"#0", "Anna, Béla"}},
      {R"f((is_private.eq.false,uploaded_by.eq."dr.who"))f", {"#0", "dr.who"}},
      {R"f((is_private.eq.false,uploaded_by.eq."Kis (Pista)"))f", {"#0", "Kis (Pista)"}},
      {R"f((is_private.eq.false,uploaded_by.eq."Say \"hi\""))f", {"#0", "Say \"hi\""}},
      {R"f((is_private.eq.false,uploaded_by.eq."back\\slash"))f", {"#0", "back\\slash"}},
      {R"f((is_private.eq.false,uploaded_by.eq."x),or(is_private.eq.true"))f", {"#0", "x),or(is_private.eq.true"}},
      {R"f((uploaded_by.eq.plain,title.eq.""))f", {"plain", ""}},
  };
  for (const auto& c : cases) {
    const auto r = render("or", c.value);
    ASSERT_TRUE(r.ok) << c.value << ": " << r.failure.message << " " << r.failure.details;
    EXPECT_EQ(texts(r.params), c.params) << c.value;
    // Values travel only as bound params, so the text Pista from the third case must never appear
    // in the SQL.
    EXPECT_EQ(r.sql.find("Pista"), std::string::npos) << "values never reach the SQL text";
  }
}

TEST(FilterGrammar, RendersTreesOperatorsAndNegation) {
  // Each leaf is wrapped in parentheses, and(...) joins with AND, not.eq puts NOT before the
  // comparison, and the outer list joins with OR. false and 3 bind as the integers #0 and #3.
  auto r = render("or", "(is_private.eq.false,and(title.neq.a,uploaded_by.not.eq.b),id.gte.3)");
  ASSERT_TRUE(r.ok) << r.failure.details;
  EXPECT_EQ(r.sql, R"f((("is_private" = ?) OR (("title" <> ?) AND NOT ("uploaded_by" = ?)) OR ("id" >= ?)))f");
  EXPECT_EQ(texts(r.params), (std::vector<std::string>{"#0", "a", "b", "#3"}));
  r = render("is_private", "is.true");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.sql, R"f(("is_private" IS 1))f");
  // Quotes only have meaning inside a logic list. On a plain column key, eq."quoted" binds with
  // its quote characters kept.
  r = render("uploaded_by", "eq.\"quoted\"");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(texts(r.params), std::vector<std::string>{"\"quoted\""}) << "top-level values are literal";
  // A not. prefix on a logic key negates the whole group, so the SQL starts with NOT.
  r = render("not.or", "(title.eq.a)");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.sql.rfind("NOT ", 0), 0u);
}

// Each case breaks one rule: missing or extra parentheses, a trailing comma, unterminated or
// misplaced quotes, a missing operator or value, an unknown operator or column, a value that
// doesn't fit the column or overflows int64, a bad is operand, a very deep nesting, or a column
// key with no operator.
TEST(FilterGrammar, MalformedInputIsRefusedWithA400) {
  const std::pair<const char*, const char*> cases[] = {
      {"or", ""},
      {"or", "("},
      {"or", "()"},
      {"or", "(is_private.eq.false"},
      {"or", "is_private.eq.false"},
      {"or", "(is_private.eq.false))"},
      {"or", "(is_private.eq.false,)"},
      {"or", "(uploaded_by.eq.\"open)"},
      {"or", "(uploaded_by.eq.\"a\"b)"},
      {"or", "(uploaded_by.eq.\"a\\"},
      {"or", "(uploaded_by.eq.a(b)"},
      {"or", "(uploaded_by)"},
      {"or", "(uploaded_by.eq)"},
      {"or", "(uploaded_by.like.a)"},
      {"or", "(nosuch.eq.a)"},
      {"or", "(is_private.eq.maybe)"},
      {"or", "(id.eq.12x)"},
      {"or", "(id.eq.99999999999999999999)"},
      {"or", "(title.is.banana)"},
      {"or", "(title.is.true)"},
      {"and", "(or(or(or(or(or(or(or(or(or(or(or(or(or(or(or(or(or(title.eq.a)))))))))))))))))"},
      {"title", "a"},
      {"title", "eq"},
      {"title", "contains.a"},
      {"nosuch", "eq.a"},
      {"is_private", "eq.2"},
  };
  for (const auto& [key, value] : cases) {
    const auto r = render(key, value);
    EXPECT_FALSE(r.ok) << key << "=" << value;
    EXPECT_EQ(r.failure.status, 400) << key << "=" << value;
    EXPECT_FALSE(r.failure.message.empty());
  }
}

TEST(FilterGrammar, OrderAndSelect) {
  const TableSchema& t = songs_table();
  // A direction defaults to ascending and nulls last unless .nullsfirst is given, and a bare
  // column name such as id is accepted.
  auto order = parse_order(t, "created_at.asc,title.desc.nullsfirst,id");
  ASSERT_TRUE(order.ok());
  ASSERT_EQ(order.value().size(), 3u);
  EXPECT_TRUE(order.value()[0].ascending);
  EXPECT_FALSE(order.value()[0].nulls_first);
  EXPECT_FALSE(order.value()[1].ascending);
  EXPECT_TRUE(order.value()[1].nulls_first);
  for (const char* bad : {"", "created_at.up", "nosuch.asc", "created_at.asc.nullsfirst.x", ",id"}) {
    EXPECT_FALSE(parse_order(t, bad).ok()) << bad;
  }
  auto select = parse_select(t, "id, title");
  ASSERT_TRUE(select.ok());
  // parse_select returns column indices: id maps to 0 and title to 1, a space after the comma is
  // allowed, and * gives every column.
  EXPECT_EQ(select.value(), (std::vector<int>{0, 1}));
  EXPECT_EQ(parse_select(t, "*").value().size(), t.columns.size());
  for (const char* bad : {"", "id,,title", "nosuch", "count()"}) EXPECT_FALSE(parse_select(t, bad).ok()) << bad;
}

// Random edits of valid filters: every outcome is a tree or a 400, never a crash.
TEST(FilterGrammar, MutatedFiltersNeverCrash) {
  // Both seeds are valid filters: one has a quoted value full of reserved characters, the other
  // nested groups and negation.
  const std::string seeds[] = {
      R"f((is_private.eq.false,uploaded_by.eq."Say \"hi\", (x)"))f",
      "(or(title.eq.a,and(id.gt.1,not.artist.is.null)),is_private.is.true)",
  };
  // The alphabet mixes grammar characters, letters used in column and operator names, digits, a
  // two-byte UTF-8 sequence, and 0xFF, a byte that is never valid UTF-8.
  const std::string alphabet = "(),.\"\\ abcdeiloqrtnu_0123456789\xC3\xA9\xFF";
  // A fixed seed makes the 20000 mutated inputs the same on every run, so a failing input can be
  // reproduced.
  std::mt19937 rng(20240501);
  for (int i = 0; i < 20000; ++i) {
    std::string s = seeds[i % 2];
    // Each input gets one to six edits; the loop stops early if erasures empty the string.
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t pos = rng() % s.size();
      switch (rng() % 3) {
        case 0:
          // Erases 1 to 3 bytes; erase clamps at the end of the string.
          s.erase(pos, 1 + rng() % 3);
          break;
        case 1:
          s.insert(pos, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          s[pos] = alphabet[rng() % alphabet.size()];
          break;
      }
    }
    // Two of every three inputs go through or and the rest through and. The only check is that any
    // refusal carries status 400.
    const auto r = render(i % 3 ? "or" : "and", s);
    if (!r.ok) {
      EXPECT_EQ(r.failure.status, 400) << s;
    }
  }
}

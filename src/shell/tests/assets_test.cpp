// The application protocol's lookup rules, over a fixture table and over the real page.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "config/page_assets.h"
#include "shell/protocols/app_protocol.h"

namespace test_fixtures {
// Both tables are built over the fixture files. The second has no entry document, so a request
// that matches nothing has nothing to fall back on and gets the 500 that
// WithoutAnEntryDocumentAnswers500 checks.
const shell::AssetTable& fixture_assets();
const shell::AssetTable& no_index_assets();
}  // namespace test_fixtures

namespace {

// Copies the answer's bytes into a string, so a mismatch prints as text beside the file read from
// disk.
std::string text_of(const shell::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads the whole file in binary mode so that bytes compare exactly. A file that cannot be opened
// gives an empty string, which fails the comparison instead of throwing.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// One row of the lookup table: the request path as the page would send it, the fixture file whose
// bytes must come back, and the content type expected for it.
struct LookupCase {
  const char* request;
  const char* serves;  // the fixture file whose bytes come back
  const char* type;
};

// Every row answers 200, misses included, because a request that no candidate matches gets the
// entry document. Traced: "/docs" is not a file and no "docs.html" is served, so
// "/docs/index.html" answers. "/songs" matches none of its candidates and so gets "index.html".
TEST(AssetLookup, FollowsTheCandidateOrder) {
  // A directory path set by the build. Expected bytes are read from these files, so the test
  // checks what the table decodes against the files it was built from.
  const std::filesystem::path dir = TAVRO_FIXTURE_ASSETS;
  const LookupCase cases[] = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/songs", "index.html", "text/html"},  // a view name
      {"/playlists/12", "index.html", "text/html"},
      {"/assets/app.js", "assets/app.js", "text/javascript"},
      {"/assets/app.js/", "assets/app.js", "text/javascript"},  // one trailing "/" dropped
      {"/about", "about.html", "text/html"},                    // path + ".html"
      {"/docs", "docs/index.html", "text/html"},                // path + "/index.html"
      {"/docs/", "docs/index.html", "text/html"},
      {"/a%20b/%C3%BC.txt", "a b/ü.txt", "text/plain"},     // percent-encoded
      {"/a%20b//./%C3%BC.txt", "a b/ü.txt", "text/plain"},  // empty and "." components
      {"/corrupt", "corrupt/index.html", "text/html"},      // corrupt "/corrupt.html" falls through
      {"/corrupt.html", "index.html", "text/html"},         // ...and, alone, to the entry document
      {"/missing.png", "index.html", "text/html"},
      {"/%ZZbad", "index.html", "text/html"},  // a stray '%' is kept, then nothing matches
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.request);
    shell::AssetResponse response = shell::serve_asset_request(test_fixtures::fixture_assets(), c.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text_of(response.body), read_file(dir / c.serves));
    EXPECT_EQ(response.content_type, c.type);
  }
}

// The same helper for a shared buffer, read through its data pointer and size instead of through
// iterators.
std::string text_of(const shell::ByteBuffer& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(AssetCache, AnswersAsTheTableDoesAndSharesOneBufferPerFile) {
  const std::filesystem::path dir = TAVRO_FIXTURE_ASSETS;
  shell::AssetCache cache(test_fixtures::fixture_assets());
  // The first round fills the cache and the second answers from what it holds, so both rounds must
  // agree with a fresh lookup in the table.
  for (int round = 0; round < 2; ++round) {
    for (const char* request :
         {"/", "/songs", "/assets/app.js/", "/docs", "/a%20b/%C3%BC.txt", "/corrupt", "/corrupt.html"}) {
      SCOPED_TRACE(request);
      shell::AssetResponse fresh = shell::serve_asset_request(test_fixtures::fixture_assets(), request);
      shell::CachedAssetResponse cached = shell::serve_asset_request(cache, request);
      EXPECT_EQ(cached.status, fresh.status);
      EXPECT_EQ(cached.content_type, fresh.content_type);
      EXPECT_EQ(text_of(cached.body), text_of(fresh.body));
    }
  }
  // Every answer for one file points at the same bytes: nothing is decoded or copied again.
  auto first = shell::serve_asset_request(cache, "/assets/app.js");
  auto second = shell::serve_asset_request(cache, "/assets/app.js/");
  // Comparing data pointers, not contents, is what shows that the two answers share one buffer;
  // the trailing-slash form reaches the same file.
  EXPECT_EQ(first.body.data(), second.body.data());
  EXPECT_EQ(text_of(first.body), read_file(dir / "assets/app.js"));
  // get takes the key as it is, with no candidate order and no fallback. A corrupt stream and an
  // absent file both give nothing, where serve_asset_request would have answered with the entry
  // document.
  EXPECT_FALSE(cache.get("/corrupt.html").has_value());
  EXPECT_FALSE(cache.get("/no/such/file").has_value());
}

// The answer must keep its bytes after the cache that gave them is destroyed at the end of the
// inner block.
TEST(AssetCache, KeepsItsBytesAliveForAnAnswerThatOutlivesIt) {
  std::optional<shell::ByteBuffer> kept;
  {
    shell::AssetCache cache(test_fixtures::fixture_assets());
    kept = cache.get("/index.html");
  }
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(text_of(*kept), read_file(std::filesystem::path(TAVRO_FIXTURE_ASSETS) / "index.html"));
}

TEST(AssetCache, DecodingInTheBackgroundAnswersAsOnRequestAndCanBeDroppedAtOnce) {
  {
    shell::AssetCache cache(test_fixtures::fixture_assets());
    // This cache is destroyed right after its decoder starts; the test asks only that destroying
    // it at once finishes without error.
    cache.decode_all_in_background();
  }
  shell::AssetCache cache(test_fixtures::fixture_assets());
  cache.decode_all_in_background();
  // Requests race the decoder; each still gets its file, and one buffer per file.
  std::vector<std::thread> readers;
  // One slot per reader, null until that reader gets bytes. Each thread writes only its own slot,
  // so no lock is needed, and join makes the writes visible to the checks below.
  std::vector<const std::uint8_t*> seen(4, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&, i] {
      auto bytes = cache.get("/assets/app.js");
      if (bytes) seen[i] = bytes->data();
    });
  }
  for (auto& reader : readers) reader.join();
  // Four readers and the decoder may all reach the file at once, yet every pointer must equal the
  // first: still one buffer per file under the race.
  for (const auto* data : seen) EXPECT_EQ(data, seen[0]);
  EXPECT_EQ(text_of(*cache.get("/assets/app.js")),
            read_file(std::filesystem::path(TAVRO_FIXTURE_ASSETS) / "assets/app.js"));
  // A corrupt stream stays missing after background decoding too.
  EXPECT_FALSE(cache.get("/corrupt.html").has_value());
}

// Without an entry document a miss is an error: 500, with a text naming the path without its
// leading slash, here "nothing/here". A file that exists still answers 200, and the cache answers
// the same way.
TEST(AssetLookup, WithoutAnEntryDocumentAnswers500) {
  shell::AssetResponse response = shell::serve_asset_request(test_fixtures::no_index_assets(), "/nothing/here");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text_of(response.body), "asset not found: nothing/here");
  EXPECT_EQ(shell::serve_asset_request(test_fixtures::no_index_assets(), "/only.txt").status, 200);
  shell::AssetCache cache(test_fixtures::no_index_assets());
  shell::CachedAssetResponse cached = shell::serve_asset_request(cache, "/nothing/here");
  EXPECT_EQ(cached.status, 500);
  EXPECT_EQ(text_of(cached.body), "asset not found: nothing/here");
}

TEST(AssetLookup, CorruptStreamsAreMissing) {
  const auto& table = test_fixtures::fixture_assets();
  // find reports that the entry exists, while get reports nothing because its stream does not
  // decode.
  EXPECT_NE(table.find("/corrupt.html"), nullptr);
  EXPECT_FALSE(table.get("/corrupt.html").has_value());

  const shell::EmbeddedAsset* index = table.find("/index.html");
  ASSERT_NE(index, nullptr);
  // The entry's stored bytes, as a view the test can cut with first().
  auto stream = index->data;
  EXPECT_TRUE(shell::brotli_decompress(stream).has_value());
  // Dropping the last byte must fail. So must one extra zero byte after a whole stream, and so
  // must an empty input. Together these checks require a stream to use up its input exactly.
  EXPECT_FALSE(shell::brotli_decompress(stream.first(stream.size() - 1)).has_value());  // truncated
  shell::Bytes padded(stream.begin(), stream.end());
  padded.push_back(0);
  EXPECT_FALSE(shell::brotli_decompress(padded).has_value());  // trailing bytes
  EXPECT_FALSE(shell::brotli_decompress({}).has_value());
}

// Walks the page build on disk and checks each regular file against the table. The count
// comparison at the end catches entries with no file behind them, and the order check holds the
// table sorted by path.
TEST(PageAssets, EveryFileOfThePageBuildIsEmbeddedAndDecompressesToItsBytes) {
  const std::filesystem::path dist = TAVRO_PAGE_DIR;
  const auto& table = config::page_assets();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string uses '/' as the separator, so dist/assets/app.js becomes the key
    // "/assets/app.js".
    std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(key);
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(text_of(*bytes), read_file(entry.path()));
  }
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_TRUE(std::is_sorted(table.entries().begin(), table.entries().end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
}

// One character past Latin-1 and the web engine holds and scans the whole script as 16-bit text.
TEST(PageAssets, EveryScriptIsAscii) {
  // The count makes sure the loop saw at least one script, so an empty table cannot pass.
  std::size_t scripts = 0;
  for (const auto& entry : config::page_assets().entries()) {
    if (!entry.path.ends_with(".js")) continue;
    ++scripts;
    auto bytes = config::page_assets().get(entry.path);
    ASSERT_TRUE(bytes.has_value()) << entry.path;
    // Any byte of 0x80 or more lies outside ASCII; in UTF-8, every character past ASCII is made
    // only of such bytes.
    auto wide = std::find_if(bytes->begin(), bytes->end(), [](std::uint8_t byte) { return byte >= 0x80; });
    // The offset of the first such byte is printed, to help find it in the script.
    EXPECT_EQ(wide, bytes->end()) << entry.path << " has a byte past ASCII at " << (wide - bytes->begin());
  }
  EXPECT_GT(scripts, 0u);
}

TEST(PageAssets, ServesTheEntryDocumentAndTheScript) {
  const std::filesystem::path dist = TAVRO_PAGE_DIR;
  const auto& table = config::page_assets();
  std::string index = read_file(dist / "index.html");
  EXPECT_EQ(text_of(shell::serve_asset_request(table, "/").body), index);
  EXPECT_EQ(text_of(shell::serve_asset_request(table, "/songs").body), index);

  // The script the entry document loads; the build may add chunks that sort before it.
  std::size_t tag = index.find("<script type=\"module\"");
  ASSERT_NE(tag, std::string::npos);
  // Skips the five characters of src=" to reach the start of the address; the next quote ends it.
  std::size_t src = index.find("src=\"", tag) + 5;
  std::string path = index.substr(src, index.find('"', src) - src);
  ASSERT_TRUE(path.starts_with("/assets/") && path.ends_with(".js")) << path;
  // The trailing "/" checks that the real script is still found after one slash is dropped.
  auto response = shell::serve_asset_request(table, path + "/");
  EXPECT_EQ(response.content_type, "text/javascript");
  std::string script = read_file(dist / path.substr(1));
  EXPECT_EQ(text_of(response.body), script);

  // "'sha256-" + 44 base64 characters + "'", of that script
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
  // SHA-256 gives 32 bytes and their base64 is 44 characters. With "'sha256-" (8 characters) and
  // the closing quote (1), the hash string is 53 long, in the form of a Content-Security-Policy
  // hash source.
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  // g_base64_encode allocates the text, which is freed with g_free once compared.
  gchar* b64 = g_base64_encode(digest, length);
  EXPECT_EQ(table.script_hash(), "'sha256-" + std::string(b64) + "'");
  g_free(b64);
  EXPECT_EQ(table.script_hash().size(), 53u);
}

}  // namespace

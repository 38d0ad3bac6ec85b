/*
 * Keeps a small file of recent start secrets, newest first, and uses it to accept stored
 * local-file URLs only when they carry one of those earlier secrets.
 */
#include "shell/protocols/stored_local_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "shell/protocols/percent.h"

namespace shell {
namespace {

// At most 8 lines: the current secret plus 7 earlier ones.
constexpr std::size_t kKept = 8;

// Exactly 64 lowercase hex digits, the form the server's secrets take; other lines, blank ones
// included, are ignored.
bool is_secret(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::vector<std::string> remember_local_file_secret(const std::string& file, const std::string& current) {
  std::vector<std::string> earlier;
  gchar* contents = nullptr;
  if (g_file_get_contents(file.c_str(), &contents, nullptr, nullptr)) {
    std::istringstream lines(contents);
    // Example with valid secrets A, B, C: a file "A\nB\nA\nC\n" and current B give earlier [A, C],
    // and the file is rewritten as "B\nA\nC\n".
    for (std::string line; std::getline(lines, line) && earlier.size() < kKept - 1;) {
      if (is_secret(line) && line != current && std::find(earlier.begin(), earlier.end(), line) == earlier.end())
        earlier.push_back(line);
    }
    g_free(contents);
  }
  std::string kept = current + "\n";
  for (const std::string& secret : earlier) kept += secret + "\n";
  // Replaced consistently with mode 0600; a failed write is ignored, and an unreadable file simply
  // yields no earlier secrets.
  g_file_set_contents_full(file.c_str(), kept.data(), static_cast<gssize>(kept.size()), G_FILE_SET_CONTENTS_CONSISTENT,
                           0600, nullptr);
  return earlier;
}

std::vector<std::filesystem::path> stored_local_file_paths(const std::vector<std::string>& urls,
                                                           const std::vector<std::string>& earlier) {
  static const std::regex kUrl(R"(http://127\.0\.0\.1:\d{1,5}/([0-9a-f]{64})/(.+))");
  std::vector<std::filesystem::path> paths;
  for (const std::string& url : urls) {
    std::smatch match;
    if (!std::regex_match(url, match, kUrl)) continue;
    if (std::find(earlier.begin(), earlier.end(), match[1].str()) == earlier.end()) continue;
    std::string path;
    // The path part must decode strictly, be absolute and hold no NUL: "%2Fhome%2Fu%2Fa.png"
    // becomes "/home/u/a.png".
    if (!percent_decode(match[2].str(), path) || path.empty() || path.front() != '/' ||
        path.find('\0') != std::string::npos)
      continue;
    paths.emplace_back(path);
  }
  return paths;
}

}  // namespace shell

/*
 * Helpers shared by the plugin tests: a self-deleting temp directory, binary whole-file write and
 * read, shell commands with their output discarded, key pairs and signatures made by the minisign
 * command-line tool, and a padded base64 encoder. MinisignKeys and sign ignore the command's
 * status, so a missing tool surfaces later, when the expected files are read.
 */
#pragma once
// Temp directories, files and the real minisign tool for the plugin tests.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavro_test {

class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the trailing six X characters in place, so the template must be a mutable
    // string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-plugins-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both output streams are discarded. The result is std::system's raw status, not the plain exit
// code.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A minisign key pair made by the real tool, without a password.
struct MinisignKeys {
  std::filesystem::path pub, sec;
  explicit MinisignKeys(const TempDir& dir, const std::string& name) {
    pub = dir / (name + ".pub");
    sec = dir / (name + ".sec");
    run("minisign -G -W -p " + pub.string() + " -s " + sec.string());
  }
  // The configured form: base64 of the whole public key file.
  std::string config_pubkey() const;
  // Signs `file` and answers the .minisig text; legacy signs the file itself, not its hash.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted = "tavro test") const {
    std::filesystem::path sig = file.string() + ".minisig";
    // -l asks for a legacy signature and -t sets the trusted comment. The comment sits in single
    // quotes, so it must not contain one itself.
    run("minisign -S -s " + sec.string() + " -m " + file.string() + " -x " + sig.string() + (legacy ? " -l" : "") +
        " -t '" + trusted + "'");
    return read_file(sig);
  }
};

inline std::string base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each whole three-byte group becomes four characters, and one or two leftover bytes are padded
  // with '=' to a full group. For example, five input bytes give 4 + 3 characters plus one '=',
  // eight in all.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    out += a[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    out += '=';
  }
  return out;
}

inline std::string MinisignKeys::config_pubkey() const {
  // Trailing padding is removed, since the configured key form carries none.
  std::string b = base64(read_file(pub));
  while (!b.empty() && b.back() == '=') b.pop_back();
  return b;
}

}  // namespace tavro_test

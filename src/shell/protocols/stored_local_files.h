#pragma once
// The local-file URLs a start finds in the page's storage. Each start has a secret of its own;
// the secrets of the last few are kept, so a stored URL of theirs (a background, a profile
// picture, a cover picked in an earlier run) can be told from a made-up or leaked one, and only
// its file joins this start's local-file scope.

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// Records `current` in `file` (mode 0600) and answers the secrets of the earlier starts held
// there, newest first. Each is dead once its start has ended; the live one is in the page's
// storage as well, inside every local-file URL it holds. A file that cannot be read or written
// costs only the rebasing of stored URLs.
std::vector<std::string> remember_local_file_secret(const std::string& file, const std::string& current);

// The absolute paths of those `urls` that carry one of `earlier` secrets and a well-formed path.
std::vector<std::filesystem::path> stored_local_file_paths(const std::vector<std::string>& urls,
                                                           const std::vector<std::string>& earlier);

}  // namespace shell

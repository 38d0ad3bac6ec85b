#pragma once

#include <string>

#include "util/failure.h"

namespace tavro::backend {

struct DataDirLayout {
  std::string root;
  std::string database;    // SQLite file
  std::string objects;     // one directory per bucket below
  std::string temporary;   // uploads in progress; same file system as objects
  std::string jwt_secret;  // owner-only file
};

// Creates the directory tree if needed and checks that it can be written.
Result<DataDirLayout> prepare_data_dir(const std::string& root, const std::string& bucket);
// Reads the signing secret, creating it on first start.
Result<std::string> load_or_create_secret(const std::string& path);

}  // namespace tavro::backend

#pragma once

#include <string>
#include <vector>

#include "util/failure.h"

namespace tavro::backend {

struct Options {
  std::string host;
  int port = 0;
  std::string data_dir;
  std::string publishable_key;
  // Web origins answered besides the program's own, for pages served elsewhere (as in tests).
  std::vector<std::string> extra_origins;
  bool show_help = false;
};

Result<Options> parse_options(const std::vector<std::string>& args, const Options& defaults);
std::string usage_text(const Options& defaults);

}  // namespace tavro::backend

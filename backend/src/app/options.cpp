/*
 * Turns the command-line arguments into Options, starting from the defaults main supplies. Each
 * option is given either as "--name value" or as "--name=value". A repeated option overrides the
 * earlier value, except --allow-origin, which adds to a list. Any error comes back as a usage
 * Failure, which main prints together with usage_text. Help skips the check that --data-dir is
 * present.
 */
#include "app/options.h"

#include <cerrno>
#include <cstdlib>

#include "http/origin_policy.h"

namespace tavro::backend {

namespace {
// Status 2 with code "usage" marks a command-line error.
Failure bad(std::string message) { return Failure{2, "usage", std::move(message), "", ""}; }
}  // namespace

// Built from the defaults, so the help text shows the host and port this build actually uses.
std::string usage_text(const Options& defaults) {
  return "Usage: tavro-backend --data-dir DIR [--host HOST] [--port PORT] [--publishable-key KEY]\n"
         "                    [--allow-origin ORIGIN]...\n"
         "  --data-dir DIR          where accounts, rows and objects are kept (created if missing)\n"
         "  --host HOST             address to listen on (default " +
         defaults.host +
         ")\n"
         "  --port PORT             port to listen on, 0 for any free one (default " +
         std::to_string(defaults.port) +
         ")\n"
         "  --publishable-key KEY   the key clients send as apikey (default: the build's key)\n"
         "  --allow-origin ORIGIN   also answer web pages of ORIGIN (scheme://host[:port]); may repeat\n";
}

Result<Options> parse_options(const std::vector<std::string>& args, const Options& defaults) {
  Options out = defaults;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Help only sets a flag and parsing goes on, so a bad option after -h still makes the whole
    // parse fail.
    if (name == "-h" || name == "--help") {
      out.show_help = true;
      continue;
    }
    // Only "--" arguments are split at the first '=': "--port=8080" gives name "--port" and value
    // "8080", and "--host=" gives an empty value that is refused below.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name != "--host" && name != "--port" && name != "--data-dir" && name != "--publishable-key" &&
        name != "--allow-origin") {
      // The whole argument is reported, so "--bogus=1" appears exactly as it was typed.
      return bad("unknown option: " + args[i]);
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return bad("option " + name + " needs a value");
      // The next argument is taken as it stands, even one that starts with "--": "--host --port"
      // sets the host to "--port".
      value = args[++i];
    }
    if (name == "--host") {
      if (value.empty()) return bad("--host needs a non-empty value");
      out.host = value;
    } else if (name == "--port") {
      // errno is cleared because strtol sets it only on overflow. The empty check is needed
      // because strtol on "" leaves end at the terminator and returns 0, which would otherwise
      // pass. "80x" fails on *end.
      errno = 0;
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || errno != 0 || *end != '\0' || port < 0 || port > 65535) {
        return bad("--port needs a number from 0 to 65535, not \"" + value + "\"");
      }
      out.port = static_cast<int>(port);
    } else if (name == "--data-dir") {
      if (value.empty()) return bad("--data-dir needs a non-empty value");
      out.data_dir = value;
    } else if (name == "--allow-origin") {
      if (!is_origin(value)) {
        return bad("--allow-origin needs an origin such as http://127.0.0.1:8080, not \"" + value + "\"");
      }
      out.extra_origins.push_back(value);
    } else {
      if (value.empty()) return bad("--publishable-key needs a non-empty value");
      out.publishable_key = value;
    }
  }
  // Missing --data-dir is checked after every argument is read, so its position on the line does
  // not matter.
  if (!out.show_help && out.data_dir.empty()) return bad("--data-dir is required");
  return out;
}

}  // namespace tavro::backend

/*
 * Decodes a bridge path and body into a command name and an argument value. decode_args runs
 * nlohmann's SAX parser into ArgsBuilder, which builds the value itself. That lets it refuse
 * nesting past kMaxArgsDepth and remember which top-level member was being parsed when the parse
 * stopped. decode_args turns that into one of two messages.
 */
#include "shell/ipc/request_decoding.h"

#include <optional>
#include <vector>

#include "shell/protocols/percent.h"

namespace shell {

namespace {

// Builds the value as nlohmann's own DOM parser does, but keeps the depth bounded and remembers
// which member of the top object it is in, so a failure can name the parameter.
class ArgsBuilder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Depth 1 means directly inside the top container, and a key there becomes the candidate
    // parameter until its value completes.
    if (stack_.size() == 1) parameter_ = name;
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    why_ = "not valid JSON (at byte " + std::to_string(position) + ")";
    return false;
  }

  Json& root() { return root_; }
  const std::optional<std::string>& parameter() const { return parameter_; }
  const std::string& why() const { return why_; }

 private:
  // The pointers kept in stack_ stay valid because an array only gains a new element after its
  // previous child container has closed and left the stack.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool add(Json value) {
    place(std::move(value));
    member_done();
    return true;
  }

  // A member of the top object that has its whole value is no longer where a failure lies.
  void member_done() {
    // For {"path": 5, "mode": [} the failure is reported in mode: path was cleared once 5 arrived,
    // and close clears finished container members the same way.
    if (stack_.size() == 1) parameter_.reset();
  }

  bool open(Json container) {
    // Checked before pushing, so at most kMaxArgsDepth containers are open at once, and the 65th
    // opening fails the parse.
    if (stack_.size() >= kMaxArgsDepth) {
      why_ = "nested deeper than " + std::to_string(kMaxArgsDepth) + " levels";
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    member_done();
    return true;
  }

  Json root_;
  std::vector<Json*> stack_;
  std::string key_;
  std::optional<std::string> parameter_;
  std::string why_;
};

}  // namespace

Result<std::string> decode_command(std::string_view path) {
  std::string command;
  // Rejects "/" alone, paths not starting with '/', and anything that fails to decode or decodes
  // to nothing.
  if (path.size() < 2 || path.front() != '/' || !percent_decode(path.substr(1), command) || command.empty()) {
    return make_error(ErrorKind::invalid_argument, "invalid command address");
  }
  return command;
}

Result<Json> decode_args(std::string_view command, const Bytes& body) {
  // An empty body never reaches the parser, so a call with no arguments gets {}.
  if (body.empty()) return Json::object();
  ArgsBuilder builder;
  if (Json::sax_parse(body.begin(), body.end(), &builder)) return std::move(builder.root());
  // No parameter means the failure came at the top level or outside any member, such as a body
  // that is not JSON at all.
  if (!builder.parameter()) {
    return make_error(ErrorKind::invalid_argument,
                      "invalid JSON in the arguments of command " + std::string(command) + ": " + builder.why());
  }
  return make_error(ErrorKind::invalid_argument, "invalid args `" + *builder.parameter() + "` for command `" +
                                                     std::string(command) + "`: " + builder.why());
}

}  // namespace shell

/*
 * Plays the part of a request WebKit passes to a custom scheme handler: it serves a fixed method,
 * path, body, page URI and window label, and looks headers up in a public map a test may edit.
 * respond stores the response and counts the call, so a test can read the body as text and its
 * headers by name.
 */
#pragma once
// A bridge request as WebKit hands it over, with the answer it gets.

#include <map>
#include <string>

#include "shell/platform/platform.h"

namespace test_support {

class FakeRequest final : public shell::platform::SchemeRequest {
 public:
  FakeRequest(std::string method, std::string path, std::string body, std::string page = "tavro://localhost/",
              std::string label = "main")
      : method_(std::move(method)),
        path_(std::move(path)),
        body_(std::move(body)),
        page_(std::move(page)),
        label_(std::move(label)) {
    // Every request starts out with the app's own Origin; a test of origin checks overwrites or
    // erases this entry.
    headers["Origin"] = "tavro://localhost";
  }
  std::string path() const override { return path_; }
  std::string method() const override { return method_; }
  shell::Bytes body() override { return shell::Bytes(body_.begin(), body_.end()); }
  std::string header(const std::string& name) const override {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  std::string page_uri() const override { return page_; }
  std::string window_label() const override { return label_; }
  void respond(shell::platform::SchemeResponse response) override {
    ++answers;
    answer = std::move(response);
  }
  std::string text() const { return std::string(answer.body.begin(), answer.body.end()); }
  // Returns the first header of exactly that name, compared case-sensitively, or an empty string
  // when there is none.
  std::string answer_header(const std::string& name) const {
    for (const auto& [key, value] : answer.headers) {
      if (key == name) return value;
    }
    return "";
  }

  std::map<std::string, std::string> headers;  // as sent; Origin is the app's unless changed
  shell::platform::SchemeResponse answer;
  int answers = 0;

 private:
  std::string method_, path_, body_, page_, label_;
};

}  // namespace test_support

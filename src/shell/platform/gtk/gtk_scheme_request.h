/*
 * Declares the GTK/WebKit side of SchemeRequest: a holder of one WebKit scheme request that
 * answers it at most once.
 */
#pragma once
#include <webkit2/webkit2.h>

#include "shell/platform/platform.h"

namespace shell::platform::gtk {

class GtkSchemeRequest final : public SchemeRequest {
 public:
  explicit GtkSchemeRequest(WebKitURISchemeRequest* request);
  ~GtkSchemeRequest() override;

  std::string path() const override;
  std::string method() const override;
  Bytes body() override;
  std::string header(const std::string& name) const override;
  std::string page_uri() const override;
  std::string window_label() const override;
  void respond(SchemeResponse response) override;

 private:
  WebKitURISchemeRequest* request_;
  // Set by respond(); the destructor reads it to decide whether to finish the request with an
  // error.
  bool answered_ = false;
};

}  // namespace shell::platform::gtk

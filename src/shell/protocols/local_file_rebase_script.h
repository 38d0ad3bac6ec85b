#pragma once
// Local-file URLs carry this start's port and secret, but the page keeps some of them in its
// web storage (pictures, backgrounds, covers). This document-start script moves every stored
// local-file URL of an earlier start onto this start's base before the page reads any, so a
// stored URL keeps working and the page never sends an old secret to whatever holds an old port.

#include <string>

namespace shell {

std::string local_file_rebase_script(const std::string& local_file_base, const std::string& app_origin_prefix);

}  // namespace shell

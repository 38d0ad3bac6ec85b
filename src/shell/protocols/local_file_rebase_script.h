#pragma once
// Local-file URLs carry this start's port and secret, but the page keeps some of them in its
// web storage: the background, the profile picture and the playlists' covers. This
// document-start script moves those of earlier starts (by their secret) onto this start's base
// before the page reads any, so a stored URL keeps working and the page never sends an old
// secret to whatever holds an old port. The URLs it moved it leaves for the bridge script, whose
// first ask tells the shell, and only their files join the local-file scope. Other keys, and
// URLs with any other secret, stay as they are: they reach nothing.

#include <string>
#include <vector>

namespace shell {

// The global the bridge script takes the moved URLs from (and deletes) before the page runs.
inline constexpr const char* kStoredLocalFilesGlobal = "__tavroStoredLocalFiles";

std::string local_file_rebase_script(const std::string& local_file_base, const std::string& app_origin_prefix,
                                     const std::vector<std::string>& earlier_secrets);

}  // namespace shell

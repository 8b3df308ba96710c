// Links the launcher opens outside itself: folders as file: URLs for the
// file manager, and web links from mod manifests, both through xdg-open
// with an argument vector.
#pragma once
#include <filesystem>
#include <string>

bool launcher_directory_url(const char* path, std::string& url, std::string& error);
std::string launcher_directory_path_url(const std::filesystem::path& folder);
// True for an http:// or https:// URL (scheme case-insensitive) with a host
// and no control characters or blanks; everything else a manifest names is
// refused.
bool launcher_web_url_allowed(const char* url);
// Opens a web link (http/https only) or a folder URL made above; false with
// a reason when it is refused or the opener cannot start.
bool launcher_open_web_url(const char* url, std::string& error);
bool launcher_open_folder_url(const std::string& url, std::string& error);
// Why the last opener started ended with an error (it runs beside the
// window); empty when none did since. Taking it clears it.
std::string launcher_take_opener_failure();

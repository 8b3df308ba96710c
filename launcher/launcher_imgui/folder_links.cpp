/*
 * Turns folders into file: URLs, checks web links, and hands both to xdg-open without making the
 * window wait. A folder goes through launcher_directory_url first and its URL then to
 * launcher_open_folder_url; a web link is checked inside launcher_open_web_url. Both end in
 * run_opener, which starts the process and leaves a detached thread to wait for it. A late failure
 * is kept under a mutex until launcher_take_opener_failure collects it.
 */
#include "launcher/launcher_imgui/folder_links.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace {

// What the last opener that ended with an error said, until it is taken.
std::mutex s_opener_mutex;
// Written by the waiting threads and read by the window's code, so it is touched only with
// s_opener_mutex held.
std::string s_opener_failure;

// Explicit ranges keep the answer independent of the locale, which isalnum would not. The slash
// passes because it separates the folders.
bool url_safe_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// The opener runs beside the launcher: the window never waits for it (an
// opener may take as long as the desktop likes), and a thread of its own
// waits for it to end, so that no finished opener is left unreaped.
bool run_opener(const std::string& url, std::string& error) {
    // A leading '-' would read as an option of the opener.
    if (url.empty() || url[0] == '-') {
        error = "Refused to open an empty or malformed link.";
        return false;
    }
    psx::ChildProcess child;
    psx::SpawnOptions opts;
    std::string why;
    if (!psx::spawn_process({"xdg-open", url}, opts, child, &why)) {
        error = why.empty() ? std::string("The system URL opener (xdg-open) could not start.") : why;
        return false;
    }
    {
        // Cleared before the waiting thread exists; done later, it could wipe out the message of
        // an opener that fails at once.
        std::lock_guard<std::mutex> lock(s_opener_mutex);
        s_opener_failure.clear();
    }
    // The thread outlives this call, so it holds its own copy of child.
    std::thread([child]() mutable {
        int code = 0;
        if (psx::wait_process(child, -1, &code) && code != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "the system URL opener (xdg-open) reported an error (exit %d)", code);
            std::fprintf(stderr, "[rui] %s\n", text);
            std::lock_guard<std::mutex> lock(s_opener_mutex);
            s_opener_failure = text;
        }
    }).detach();
    // True means only that the opener started; how it ended is known later.
    return true;
}

}  // namespace

std::string launcher_directory_path_url(const fs::path& folder) {
    // Normalising can shorten a leading double slash, so the original's first two characters are
    // looked at too.
    std::string s = folder.lexically_normal().string();
    const std::string o = folder.string();
    bool share_test = false;
    char b = 0;
    if (o.size() >= 2 && (o[0] == '\\' || o[0] == '/')) {
        share_test = true;
        b = o[1];
    }
    for (char& c : s)
        if (c == '\\') c = '/';
    // Puts a share's double slash back: /server/share becomes //server/share.
    if (share_test && (b == '\\' || b == '/') && s.compare(0, 2, "//") != 0) s.insert(0, s.compare(0, 1, "/") == 0 ? "/" : "//");
    std::string url = s.compare(0, 2, "//") == 0 ? "file:" : s.compare(0, 1, "/") == 0 ? "file://" : "file:///";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A colon stays only as a drive's, in second place before a slash; elsewhere it becomes
        // %3A, and a space becomes %20.
        if (url_safe_byte(c) || (i == 1 && c == ':' && s.size() > 2 && s[2] == '/')) {
            url += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

bool launcher_directory_url(const char* path, std::string& url, std::string& error) {
    url.clear();
    error.clear();
    if (!path || !*path) {
        error = "No folder selected.";
        return false;
    }
    try {
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::path(path), ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        const fs::file_status st = fs::status(abs, ec);
        if (!ec && fs::is_directory(st)) {
            url = launcher_directory_path_url(abs);
            return true;
        }
        error = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "The selected folder does not exist.";
        return false;
    } catch (const std::exception& e) {
        // Building a path can throw despite the error codes; url is emptied so no partial result
        // remains.
        url.clear();
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

bool launcher_web_url_allowed(const char* url) {
    if (!url) return false;
    size_t skip;
    if (strncasecmp(url, "https://", 8) == 0)
        skip = 8;
    else if (strncasecmp(url, "http://", 7) == 0)
        skip = 7;
    else
        return false;
    const char* host = url + skip;
    if (!*host || *host == '/' || *host == '?' || *host == '#') return false;
    // Read as unsigned, so bytes of 0x80 and above are not taken for control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F) return false;
    return true;
}

std::string launcher_take_opener_failure() {
    std::lock_guard<std::mutex> lock(s_opener_mutex);
    std::string text;
    // Taking and clearing happen under one lock, so no message is lost in between.
    text.swap(s_opener_failure);
    return text;
}

bool launcher_open_web_url(const char* url, std::string& error) {
    error.clear();
    if (!launcher_web_url_allowed(url)) {
        error = "Only http and https links are opened.";
        return false;
    }
    return run_opener(url, error);
}

bool launcher_open_folder_url(const std::string& url, std::string& error) {
    error.clear();
    if (url.compare(0, 5, "file:") != 0) {
        error = "Not a folder link.";
        return false;
    }
    return run_opener(url, error);
}

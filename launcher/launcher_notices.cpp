/*
 * Keeps one process-wide list of notices for the launcher window and echoes each to stderr as it
 * is added. The file check and the file notice both end in the same telling call, so the list and
 * the terminal agree.
 */
#include "launcher/launcher_notices.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_model.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

const psx::Notice kLauncherFileUnwritable("launcher_file_unwritable", {"File"});

std::vector<std::string> s_told;

}  // namespace

void launcher_notice_tell(const psx::NoticeText& text) {
    std::fprintf(stderr, "[launcher] %s\n", text.c_str());
    s_told.push_back(text.str());
}

const std::vector<std::string>& launcher_notices() { return s_told; }

void launcher_notices_clear() { s_told.clear(); }

bool launcher_notice_if_unwritable(const std::string& what, const std::string& path) {
    std::string why;
    if (path.empty() || psx::atomic_write_possible(fs::u8path(path), &why)) return false;
    // No new file in the program's folder: the folder's notice says it.
    const char* folder = lm_program_folder();
    // Stays silent, yet still answers true, when the file would sit directly in the program's
    // folder. Both paths are made canonical so that links and relative spellings compare equal; an
    // error in either falls through to the notice.
    if (why.rfind("temporary write failed", 0) == 0 && folder && *folder) {
        const fs::path file = fs::u8path(path);
        std::error_code ec, ec2;
        if (fs::weakly_canonical(file, ec) == fs::weakly_canonical(fs::u8path(folder) / file.filename(), ec2) && !ec &&
            !ec2)
            return true;
    }
    launcher_notice_file(what + " cannot be kept for the next start (" + why + ")", path);
    return true;
}

void launcher_notice_file(const std::string& cause, const std::string& path) {
    launcher_notice_tell(psx::notice_text(kLauncherFileUnwritable, cause, {path}));
}

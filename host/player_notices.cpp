/*
 * Builds the on-screen notices for saves and choices that will not last. The memory card notice
 * gathers the failing slots by folder, so cards that share one are named together.
 */
#include "host/player_notices.h"

#include <filesystem>
#include <string>

#include "host/host_session.h"
#include "host/menu/osd.h"
#include "platform/notice_text.h"
#include "sio/memcard.h"

namespace fs = std::filesystem;

namespace {

// The names listed here pair by position with the values passed to notice_text.
const psx::Notice kCardsUnwritable("memory_cards_unwritable", {"Folder"});
const psx::Notice kChoiceUnsaved("choice_unsaved", {"File"});

}  // namespace

void notice_unsaved_memory_cards(const HostSession& s) {
    const bool enabled[2] = {s.card1_enabled, s.card2_enabled};
    std::string slots, folder;
    for (int slot = 0; slot < 2; ++slot) {
        // Skips a slot that is disabled, or whose card is present and has had no flush refused.
        if (!enabled[slot] || (memcard_is_present(slot) && !memcard_flush_refused(slot))) continue;
        const char* path = nullptr;
        memcard_debug_info(slot, &path, nullptr, nullptr, nullptr);
        const fs::path card = path && *path ? fs::u8path(path) : fs::path();
        // The card's own folder comes first, then the configured card directory, then the writable
        // directory.
        const std::string where = card.has_parent_path() ? card.parent_path().string()
                                  : !s.memcard_dir.empty() ? s.memcard_dir.string()
                                                           : s.writable_dir.string();
        // With both cards failing in one folder, slots grows to "1 and 2" for a single notice. In
        // different folders, slot 1 is shown here and slot 2 after the loop.
        if (!slots.empty() && where != folder) {
            // Two folders: one notice each.
            host_osd_notice(
                psx::notice_text(kCardsUnwritable, "Memory card " + slots + " cannot be written; saves are lost", {folder}));
            slots.clear();
        }
        slots += slots.empty() ? std::to_string(slot + 1) : " and " + std::to_string(slot + 1);
        folder = where;
    }
    if (slots.empty()) return;
    // A lone slot is one character, "1" or "2", so a longer string means both.
    const std::string what = slots.size() > 1 ? "Memory cards " : "Memory card ";
    host_osd_notice(psx::notice_text(kCardsUnwritable, what + slots + " cannot be written; saves are lost", {folder}));
}

void notice_choice_unsaved(const std::string& what, const fs::path& file, const std::string& why) {
    host_osd_notice(psx::notice_text(kChoiceUnsaved, what + " cannot be saved (" + why + "); it holds for this session only",
                                     {file.string()}));
}

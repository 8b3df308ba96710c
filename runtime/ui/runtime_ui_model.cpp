// The runtime menu model: sections from the items' paths, pages with item
// and folder rows, navigation, value stepping, the confirmation latch, the
// status line, the toast and text entry. Values live with the owner.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/runtime_ui_internal.h"

namespace runtime_ui {

// Keeps the menu's state and turns input into navigation and value changes. No page is stored:
// page_walk derives a page's rows from the item paths on each call, and counting, drawing and
// stepping all go through it, so their row numbers agree. Where the user stands is held by
// section, in_section, folder_path and row, with folder_stack remembering the rows to return to.
// Values are read and written through the description's callbacks. A confirmation is
// pending_confirm together with a running status_timer, which the drawing code counts down, so the
// two must be changed together.
void copy_text(char* dst, size_t size, const char* src) {
    if (!dst || !size) return;
    size_t n = src ? std::strlen(src) : 0;
    // The return above for size 0 keeps size - 1 from wrapping. With size 48 and a text of 60
    // bytes, 47 are copied and dst[47] ends the string.
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

const char* section_name(const RecompRuntimeUi* ui) {
    return ui && ui->section < ui->section_count ? ui->sections[ui->section] : "";
}

// Both tests are needed: when the timer runs out, pending_confirm is left set, and the question is
// over all the same.
bool question_pending(const RecompRuntimeUi* ui) { return ui && ui->open && ui->pending_confirm && ui->status_timer > 0; }

// Prompts lie in an array parallel to owned_items, so the item's offset there is the index. An
// item outside that array has no prompt, and its action then runs at the first press.
const char* confirm_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    if (!ui || !item || !ui->confirm_texts || !ui->owned_items) return nullptr;
    if (item < ui->owned_items || item >= ui->owned_items + ui->desc.item_count) return nullptr;
    return ui->confirm_texts[item - ui->owned_items];
}

}  // namespace runtime_ui

using namespace runtime_ui;

namespace {

// Gives items without a section a common one, so the path functions below need not handle null or
// empty.
const char* item_path(const RecompRuntimeUiItem* item) {
    return item->section && item->section[0] ? item->section : "Settings";
}

// Wants components that are not empty: "Video/Advanced" passes, while "/Video", "Video//Advanced",
// "Video/" and "" fail. Items that fail get no section and no row.
bool path_valid(const char* p) {
    if (p[0] == '/') return false;
    size_t comp = 0;
    for (; *p; ++p) {
        if (*p == '/') {
            if (comp == 0) return false;
            comp = 0;
        } else {
            ++comp;
        }
    }
    return comp > 0;
}

int compare_ids(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// The current page's prefix: section, then "/" and the folder path.
void page_prefix(const RecompRuntimeUi* ui, char* out, size_t size) {
    // Section "Video" with folder path "Advanced/Shadows" gives "Video/Advanced/Shadows", the form
    // in which item paths are written, so the two can be compared directly.
    if (ui->folder_path[0]) std::snprintf(out, size, "%s/%s", section_name(ui), ui->folder_path);
    else copy_text(out, size, section_name(ui));
}

// When path continues prefix with "/" and a component, that component.
bool next_component(const char* path, const char* prefix, size_t plen, const char** comp, size_t* clen) {
    // The slash right after the prefix is what keeps "Videos/X" out of "Video". For the path
    // "Video/Advanced/Shadows" and the prefix "Video", the component is "Advanced" with length 8;
    // it points into path and is not terminated there.
    if (std::strncmp(path, prefix, plen) != 0 || path[plen] != '/' || !path[plen + 1]) return false;
    const char* c = path + plen + 1;
    const char* slash = std::strchr(c, '/');
    *comp = c;
    *clen = slash ? size_t(slash - c) : std::strlen(c);
    return true;
}

// One row of a page: either item or folder is set, and both are null when the row does not exist.
// folder points into an item's path, so it is valid only with folder_len and as long as that item.
struct PageEntry {
    const RecompRuntimeUiItem* item;
    const char* folder;
    size_t folder_len;
};

// One pass over the items: the row count, and the entry at row `want`.
uint64_t page_walk(const RecompRuntimeUi* ui, uint64_t want, PageEntry* out) {
    // Cleared before any return, so callers can tell a row past the end by its two null pointers.
    if (out) *out = PageEntry{};
    if (ui->section >= ui->section_count) return 0;
    char prefix[256];
    page_prefix(ui, prefix, sizeof prefix);
    const size_t plen = std::strlen(prefix);
    uint64_t rows = 0;
    const RecompRuntimeUiItem* items = ui->desc.items;
    // Rows follow the order of the items, and a folder stands where its first item does. Items
    // with the paths "Video", "Video/Advanced", "Video", "Video/Advanced" give three rows on the
    // page "Video": item, folder, item. The walk goes on past the wanted row because it also
    // answers the total.
    for (uint64_t i = 0; i < ui->desc.item_count; ++i) {
        const char* p = item_path(&items[i]);
        if (!path_valid(p)) continue;
        if (std::strcmp(p, prefix) == 0) {
            if (out && rows == want) out->item = &items[i];
            ++rows;
            continue;
        }
        const char* comp;
        size_t clen;
        if (!next_component(p, prefix, plen, &comp, &clen)) continue;
        bool seen = false;
        // A folder was already counted if an earlier item lies under the same component. Looking
        // back over the items avoids an allocation, at a cost that grows with the square of their
        // number.
        for (uint64_t j = 0; j < i && !seen; ++j) {
            const char* q = item_path(&items[j]);
            const char* c2;
            size_t l2;
            if (path_valid(q) && next_component(q, prefix, plen, &c2, &l2) && l2 == clen &&
                std::memcmp(c2, comp, clen) == 0)
                seen = true;
        }
        if (seen) continue;
        if (out && rows == want) {
            out->folder = comp;
            out->folder_len = clen;
        }
        ++rows;
    }
    return rows;
}

// Without an enabled callback items count as enabled. The owner's answer is reduced to 0 or 1.
int item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    return ui->desc.enabled ? (ui->desc.enabled(ui->desc.user, item) ? 1 : 0) : 1;
}

// Folders can be selected whatever they hold. A row past the end gives an empty entry and so
// false.
bool row_selectable(const RecompRuntimeUi* ui, uint64_t row) {
    PageEntry e;
    page_walk(ui, row, &e);
    return e.folder || (e.item && item_enabled(ui, e.item));
}

void first_selectable_row(RecompRuntimeUi* ui) {
    ui->row = 0;
    // Bit 0 of the flags makes the selection skip disabled items. Without it, or when no row can
    // be selected, the selection is row 0.
    if (!(ui->desc.flags & 1)) return;
    const uint64_t n = page_walk(ui, 0, nullptr);
    for (uint64_t r = 0; r < n; ++r) {
        if (row_selectable(ui, r)) {
            ui->row = r;
            return;
        }
    }
}

// Path and depth are reset together, since depth counts the rows saved for the path's components.
// The row is left for the caller to set.
void clear_folder(RecompRuntimeUi* ui) {
    ui->folder_path[0] = 0;
    ui->depth = 0;
}

void clear_confirm(RecompRuntimeUi* ui) {
    // With no question asked, the status is some other message, such as "Saved", and is left to
    // run out.
    if (!ui->pending_confirm) return;
    ui->pending_confirm = nullptr;
    ui->status_timer = 0;
    ui->status[0] = 0;
}

void set_status_for(RecompRuntimeUi* ui, const char* text, uint32_t ticks) {
    copy_text(ui->status, sizeof ui->status, text);
    ui->status_timer = ui->status[0] ? ticks : 0;
    // Its time starts at its first drawing (see the ImGui renderer).
    ui->status_fraction = -1.0f;
}

void stored(RecompRuntimeUi* ui) {
    set_status_for(ui, "Saved", 90);
    // The question's prompt has just been overwritten. Left set, pending_confirm would count as a
    // standing question for as long as "Saved" is shown.
    ui->pending_confirm = nullptr;
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
}

bool enter_folder_named(RecompRuntimeUi* ui, const char* name, size_t len) {
    // Eight is the size of folder_stack, which takes one row for each folder entered.
    if (!len || ui->depth >= 8) return false;
    const size_t old = std::strlen(ui->folder_path);
    const size_t total = old + (old ? 1 : 0) + len;
    // 191 is folder_path's size less the terminator. Entering "Shadows" from "Advanced" needs 8 +
    // 1 + 7 = 16. Both refusals come before anything is changed.
    if (total > 191) return false;
    ui->folder_stack[ui->depth++] = ui->row;
    if (old) ui->folder_path[old] = '/';
    std::memcpy(ui->folder_path + old + (old ? 1 : 0), name, len);
    ui->folder_path[total] = 0;
    // Must follow the path's change, because it walks the page that folder_path now names.
    first_selectable_row(ui);
    return true;
}

void close_menu(RecompRuntimeUi* ui) {
    ui->text_entry = 0;
    clear_confirm(ui);
    // Text entry and a question are dropped even when the menu is closed already, but the owner
    // hears only of a real change. The callback comes last and so finds the model closed.
    if (!ui->open) return;
    clear_folder(ui);
    ui->open = 0;
    ui->in_section = 0;
    if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 0);
}

void move_selection(RecompRuntimeUi* ui, int dir) {
    // A question is asked of the row it was asked on: moving away drops it.
    clear_confirm(ui);
    if (!ui->in_section) {
        const uint64_t n = ui->section_count;
        if (!n) {
            ui->section = 0;
            return;
        }
        // The selection wraps: with three sections, up from 0 goes to 2 and down from 2 goes to 0.
        ui->section = dir < 0 ? (ui->section == 0 ? n - 1 : ui->section - 1) : (ui->section + 1 >= n ? 0 : ui->section + 1);
        return;
    }
    const uint64_t n = page_walk(ui, 0, nullptr);
    if (!n) return;
    uint64_t r = ui->row;
    // At most n steps are tried, the last of which is the starting row again, so a page with
    // nothing to select ends the loop and keeps its row.
    for (uint64_t tries = 0; tries < n; ++tries) {
        r = dir < 0 ? (r == 0 ? n - 1 : r - 1) : (r + 1 >= n ? 0 : r + 1);
        if (!(ui->desc.flags & 1) || row_selectable(ui, r)) {
            ui->row = r;
            return;
        }
    }
}

}  // namespace

extern "C" {

// Builds a closed menu, or answers null without items or memory. Zeroed memory supplies the
// starting state, apart from the two opacities set at the end.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc) {
    if (!desc || !desc->items || !desc->item_count) return nullptr;
    auto* ui = static_cast<RecompRuntimeUi*>(std::calloc(1, sizeof(RecompRuntimeUi)));
    if (!ui) return nullptr;
    // Only the description itself is copied. The items and strings it points to are used in place
    // and must live as long as the model.
    ui->desc = *desc;
    // Each item adds at most one section, so item_count slots are enough.
    ui->sections = static_cast<char**>(std::calloc(desc->item_count, sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    for (uint64_t i = 0; i < desc->item_count; ++i) {
        const char* p = item_path(&desc->items[i]);
        if (!path_valid(p)) continue;
        const char* slash = std::strchr(p, '/');
        // Only the first component names a section: "Video/Advanced" adds "Video", length 5.
        // Sections keep the order in which the items first name them.
        const size_t len = slash ? size_t(slash - p) : std::strlen(p);
        bool known = false;
        for (uint64_t s = 0; s < ui->section_count && !known; ++s)
            known = std::strlen(ui->sections[s]) == len && std::memcmp(ui->sections[s], p, len) == 0;
        if (known) continue;
        char* name = static_cast<char*>(std::malloc(len + 1));
        if (!name) continue;  // dropped without a message
        std::memcpy(name, p, len);
        name[len] = 0;
        ui->sections[ui->section_count++] = name;
    }
    ui->backdrop_dim = 0.5882353f;
    ui->panel_opacity = 1.0f;
    return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
    if (!ui) return;
    // An owner that reacted to the opening, for instance by pausing, is told of the close before
    // the memory goes.
    if (ui->open && ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 0);
    for (uint64_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
    std::free(ui->sections);
    // The owned arrays are null unless they were filled in, which free accepts. They are released
    // with free, so they must come from the malloc family.
    std::free(ui->owned_items);
    std::free(ui->owned_choice_names);
    std::free(ui->owned_choice_values);
    std::free(ui->confirm_texts);
    std::free(ui);
}

int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui) { return ui ? ui->open : 0; }

// On a menu that is open already this returns to the section list without calling open_changed
// again. The highlighted section is kept.
void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->row = 0;
    clear_folder(ui);
    if (ui->open) return;
    ui->open = 1;
    if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 1);
}

void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
    if (ui) close_menu(ui);
}

// The section and the empty folder path must be set before first_selectable_row, which looks at
// the page they describe. An index out of range changes nothing.
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, uint64_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    clear_folder(ui);
    first_selectable_row(ui);
}

// Needs the section's exact name; an unknown one answers 0 and leaves the model as it was. A
// closed menu is opened first, so open_changed runs while the section list is still current.
int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        ui->row = 0;
        clear_folder(ui);
        ui->in_section = 0;
        if (!ui->open) {
            ui->open = 1;
            if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 1);
        }
        recomp_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

// Drops a standing question, as its row goes out of view. The section stays highlighted in the
// list.
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
    if (!ui) return;
    clear_confirm(ui);
    ui->in_section = 0;
    ui->row = 0;
    clear_folder(ui);
}

int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, uint64_t row) {
    if (!ui) return 0;
    PageEntry e;
    page_walk(ui, row, &e);
    if (!e.folder) return 0;
    const uint64_t saved = ui->row;
    // enter_folder_named saves ui->row as the row to come back to, so it has to be the folder's
    // own row by then. The old row is put back when the folder is refused for depth or length.
    ui->row = row;
    if (enter_folder_named(ui, e.folder, e.folder_len)) return 1;
    ui->row = saved;
    return 0;
}

// Cuts the last component, so "Advanced/Shadows" becomes "Advanced" and then "", and takes the
// saved row off the stack. The answer 0 on a section's top page tells the callers to leave the
// section instead.
int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui) {
    if (!ui || !ui->folder_path[0]) return 0;
    char* slash = std::strrchr(ui->folder_path, '/');
    if (slash) *slash = 0;
    else ui->folder_path[0] = 0;
    if (ui->depth > 0) ui->row = ui->folder_stack[--ui->depth];
    else ui->row = 0;
    return 1;
}

uint64_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui) { return ui ? page_walk(ui, 0, nullptr) : 0; }

// Three outcomes: an item with an empty name, null with a name for a folder, and null with an
// empty name when there is no such row.
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, uint64_t row, char* name,
                                                        size_t size) {
    if (name && size) name[0] = 0;
    if (!ui) return nullptr;
    PageEntry e;
    page_walk(ui, row, &e);
    if (e.folder && name && size) {
        const size_t n = e.folder_len < size - 1 ? e.folder_len : size - 1;
        std::memcpy(name, e.folder, n);
        name[n] = 0;
    }
    return e.item;
}

const char* recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buf, size_t size) {
    if (!buf || !size) return buf;
    buf[0] = 0;
    if (!ui) return buf;
    char path[256];
    page_prefix(ui, path, sizeof path);
    size_t o = 0;
    for (const char* p = path; *p; ++p) {
        // A step writes up to three bytes and the terminator needs one, so stopping with fewer
        // than five left stays inside buf. "Video/Advanced" becomes "Video > Advanced".
        if (size - o < 5) break;
        if (*p == '/') {
            std::memcpy(buf + o, " > ", 3);
            o += 3;
        } else {
            buf[o++] = *p;
        }
    }
    buf[o] = 0;
    return buf;
}

// Compares the whole path with the section's name, so items in folders below the section are not
// counted.
uint64_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, uint64_t section) {
    if (!ui || section >= ui->section_count) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < ui->desc.item_count; ++i)
        n += compare_ids(ui->desc.items[i].section, ui->sections[section]) == 0;
    return n;
}

const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, uint64_t section, uint64_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (uint64_t i = 0; i < ui->desc.item_count; ++i) {
        if (compare_ids(ui->desc.items[i].section, ui->sections[section]) != 0) continue;
        // n counts down over the matching items: with n = 2, two are passed over and the third is
        // returned.
        if (n-- == 0) return &ui->desc.items[i];
    }
    return nullptr;
}

int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    return ui && item ? item_enabled(ui, item) : 0;
}

int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int* out) {
    if (!ui || !item || !out || !ui->desc.get_value) return 0;
    return ui->desc.get_value(ui->desc.user, item, out) ? 1 : 0;
}

// The first call shows the prompt and answers 0; a second one for the same id within 180 ticks,
// three seconds, answers 1. Asking about another item replaces the question. After a yes the
// prompt stays in the status line until the caller sets a new text or its time runs out.
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* prompt) {
    if (!ui || !item) return 0;
    if (ui->pending_confirm && ui->status_timer > 0 && compare_ids(ui->pending_confirm->id, item->id) == 0) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    set_status_for(ui, prompt ? prompt : "Press again to confirm", 180);
    ui->pending_confirm = item;
    return 0;
}

// Acts on the selected row. accept tells a press of accept or a click from left and right, and
// repeat marks a held key. Folders, texts and actions want a fresh accept; toggles take any fresh
// press; integers and choices also step while a key is held.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat) {
    if (!ui) return;
    PageEntry e;
    const uint64_t n = page_walk(ui, ui->row, &e);
    if (ui->row >= n) return;
    if (e.folder) {
        if (accept && !repeat) enter_folder_named(ui, e.folder, e.folder_len);
        return;
    }
    const RecompRuntimeUiItem* item = e.item;
    if (!item || !item_enabled(ui, item)) return;
    const RecompRuntimeUiDesc& d = ui->desc;
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        if (!accept || repeat) return;
        // The edit buffer is filled before text_entry is raised, so the renderer's field starts
        // from the owner's current text.
        recomp_runtime_ui_current_text(ui, item, ui->text, sizeof ui->text);
        ui->text_entry = 1;
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) {
        if (!accept || repeat || !d.action) return;
        const char* prompt = confirm_text(ui, item);
        // An action without a prompt runs at once. With one, the first press only asks and returns
        // here.
        if (prompt && !recomp_runtime_ui_confirm(ui, item, prompt)) return;
        if (d.action(d.user, item)) {
            // "Done" replaces a status the action set itself; such a status stays only when the
            // action answers 0.
            set_status_for(ui, "Done", 90);
            ui->pending_confirm = nullptr;
        }
        return;
    }
    if (!d.set_value || !d.get_value) return;
    int cur = 0;
    if (!d.get_value(d.user, item, &cur)) return;
    int next = cur;
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) {
        if (repeat) return;
        next = cur == 0 ? 1 : 0;
    } else if (item->kind == RECOMP_RUNTIME_UI_INTEGER) {
        const int64_t s = item->step < 2 ? 1 : item->step;
        // The 64-bit sum cannot overflow near the limits of int. A value of 95 with step 10 and
        // max 100 becomes 105 and is held at 100; integers stop at their ends, while choices wrap.
        int64_t v = int64_t(cur) + direction * s;
        if (v < item->min) v = item->min;
        if (v > item->max) v = item->max;
        next = int(v);
    } else if (item->kind == RECOMP_RUNTIME_UI_CHOICE) {
        // Without a choice count the range gives it: min 1 and max 4 make 4. An empty range
        // returns before the modulo below could divide by zero.
        const int64_t cnt = item->choice_count ? int64_t(item->choice_count) : int64_t(item->max) - item->min + 1;
        if (cnt < 1) return;
        if (item->values) {
            int64_t idx = 0;
            for (int64_t i = 0; i < cnt; ++i)
                if (item->values[i] == cur) {
                    idx = i;
                    break;
                }
            // Adding cnt keeps the left operand from going negative: from index 0 of 3, left gives
            // (0 - 1 + 3) % 3 = 2. A current value that is not in the table counts as index 0.
            next = item->values[(idx + direction + cnt) % cnt];
        } else {
            // Without a table the value itself steps through the range. With min 1 and four
            // choices, right from 4 gives 1 + (4 + 1 + 4 - 1) % 4 = 1, and left from 1 gives 1 + 3
            // = 4.
            next = int(item->min + ((int64_t(cur) + direction + cnt - item->min) % cnt));
        }
    } else {
        return;
    }
    // An unchanged value, such as an integer already at its limit, is not written, so neither
    // "Saved" nor the changed callback follows. The same holds when the owner refuses the value.
    if (next != cur && d.set_value(d.user, item, next)) stored(ui);
}

// Leaves a terminated string in buf whatever the callback does: empty when there is none or it
// fails, and ended at the last byte otherwise.
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf,
                                    size_t size) {
    if (!buf || !size) return;
    buf[0] = 0;
    if (!ui || !item || !ui->desc.get_text) return;
    if (!ui->desc.get_text(ui->desc.user, item, buf, size)) buf[0] = 0;
    buf[size - 1] = 0;
}

// A refused text answers 0 and shows no status. text_entry is left alone, so the caller has to end
// the entry.
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !ui->desc.set_text) return 0;
    if (!ui->desc.set_text(ui->desc.user, item, text ? text : "")) return 0;
    stored(ui);
    return 1;
}

int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui) { return ui && ui->open && ui->text_entry; }

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    // The test is written as !(v > 0) so that a NaN, for which any comparison is false, becomes 0
    // as well.
    auto clamp01 = [](float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); };
    ui->backdrop_dim = clamp01(dim);
    ui->panel_opacity = clamp01(opacity);
}

void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
    if (!ui) return;
    set_status_for(ui, text, 180);
    // The new text has replaced the question's prompt, so the question must not be answered by the
    // next press.
    ui->pending_confirm = nullptr;
}

// Null or empty for both parts takes the toast down, since visibility is read from the two
// strings.
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

// The three view functions show one list to a front end: the sections while in_section is 0, the
// current page's rows otherwise. Index and selected row have to be read against the same state.
uint64_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? page_walk(ui, 0, nullptr) : ui->section_count;
}

uint64_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->section;
}

int recomp_runtime_ui_view_row(const RecompRuntimeUi* ui, uint64_t index, RecompRuntimeUiRow* row) {
    if (!ui || !row) return 0;
    // Zeroing first leaves item null and value empty for sections and folders, which is how a
    // front end tells them from settings. Both count as enabled.
    std::memset(row, 0, sizeof *row);
    row->enabled = 1;
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        copy_text(row->label, sizeof row->label, ui->sections[index]);
        return 1;
    }
    PageEntry e;
    const uint64_t n = page_walk(ui, index, &e);
    if (index >= n) return 0;
    if (e.folder) {
        const size_t len = e.folder_len < 95 ? e.folder_len : 95;
        std::memcpy(row->label, e.folder, len);
        row->label[len] = 0;
        return 1;
    }
    row->item = e.item;
    copy_text(row->label, sizeof row->label, e.item->label);
    row->enabled = item_enabled(ui, e.item);
    format_value(ui, e.item, row->value, sizeof row->value);
    return 1;
}

}  // extern "C"

// out must have room for at least one byte, as it is written without a test. A choice item without
// names falls through to the plain number.
void runtime_ui::format_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out, size_t size) {
    out[0] = 0;
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        recomp_runtime_ui_current_text(ui, item, out, size);
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) {
        copy_text(out, size, ">");
        return;
    }
    int v = 0;
    if (!recomp_runtime_ui_current_value(ui, item, &v)) {
        copy_text(out, size, "?");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_CHOICE && item->choices) {
        const char* name = nullptr;
        if (item->values) {
            for (uint64_t i = 0; i < item->choice_count; ++i)
                if (item->values[i] == v) {
                    name = item->choices[i];
                    break;
                }
        } else if (v >= item->min && uint64_t(int64_t(v) - item->min) < item->choice_count) {
            // Without a value table the names are indexed from min: with min 1, the value 3 takes
            // choices[2]. A value outside the names leaves name null and becomes "?".
            name = item->choices[int64_t(v) - item->min];
        }
        copy_text(out, size, name ? name : "?");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) {
        copy_text(out, size, v ? "On" : "Off");
        return;
    }
    std::snprintf(out, size, "%d", v);
}

// Input: the state machine of the seven codes.
extern "C" int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int code, int pressed, int repeat) {
    // Answers 1 when the menu used the input and 0 when it is the host's to handle. While closed,
    // only a fresh press of the toggle is taken.
    if (!ui) return 0;
    if (!ui->open) {
        if (code != RECOMP_RUNTIME_UI_IN_TOGGLE || !pressed || repeat) return 0;
        ui->row = 0;
        clear_folder(ui);
        ui->open = 1;
        ui->in_section = 0;
        if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 1);
        return 1;
    }
    // While the menu is open, releases are taken as well, and so are unknown codes below, so they
    // do not reach what runs behind it.
    if (!pressed) return 1;
    switch (code) {
    case RECOMP_RUNTIME_UI_IN_TOGGLE:
        // Without the repeat test here and in the closed branch above, a held toggle key would
        // open and close the menu in turn.
        if (!repeat) close_menu(ui);
        break;
    case RECOMP_RUNTIME_UI_IN_BACK:
        if (repeat) break;
        // Back answers a question that stands ("Press again ...") with no,
        // on the page it was asked on.
        if (runtime_ui::question_pending(ui)) {
            clear_confirm(ui);
            break;
        }
        // Back goes up one level at a time: out of a folder, then out of the section, then out of
        // the menu.
        if (ui->in_section) {
            if (!recomp_runtime_ui_leave_folder(ui)) recomp_runtime_ui_leave_section(ui);
        } else {
            close_menu(ui);
        }
        break;
    case RECOMP_RUNTIME_UI_IN_UP: move_selection(ui, -1); break;
    case RECOMP_RUNTIME_UI_IN_DOWN: move_selection(ui, +1); break;
    case RECOMP_RUNTIME_UI_IN_LEFT:
    case RECOMP_RUNTIME_UI_IN_RIGHT:
        // Left and right pass accept as 0, so they change values but do not enter folders, run
        // actions or start text entry. In the section list they do nothing.
        if (ui->in_section) recomp_runtime_ui_adjust_current(ui, code == RECOMP_RUNTIME_UI_IN_LEFT ? -1 : 1, 0, repeat);
        break;
    case RECOMP_RUNTIME_UI_IN_ACCEPT:
        // repeat is handed on instead of being stopped here, so a held accept keeps stepping an
        // integer or a choice, while the other kinds of row ignore it.
        if (ui->in_section) recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->section < ui->section_count) recomp_runtime_ui_enter_section(ui, ui->section);
        break;
    default: break;
    }
    return 1;
}

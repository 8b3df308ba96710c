// The runtime menu model's state, shared by the model, the standard tree
// and the two renderers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recomp_runtime_ui.h"

struct RecompRuntimeUi {
    RecompRuntimeUiDesc desc;
    char** sections;
    uint64_t section_count;
    uint64_t section;
    uint64_t row;
    int open;
    int in_section;
    char folder_path[192];
    int depth;
    uint64_t folder_stack[8];
    uint32_t status_timer;
    float status_fraction;
    char status[48];
    RecompRuntimeUiItem* owned_items;
    const char** owned_choice_names;
    int32_t* owned_choice_values;
    const char** confirm_texts;
    const RecompRuntimeUiItem* pending_confirm;
    int text_entry;
    char text[128];
    float backdrop_dim;
    float panel_opacity;
    char toast_title[96];
    char toast_body[320];
};

namespace runtime_ui {

// Copies at most size - 1 bytes of src (null = empty) and terminates.
void copy_text(char* dst, size_t size, const char* src);
// The row's value text as the front ends show it ("?" when unreadable).
void format_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out, size_t size);
// The row index of an item's confirmation prompt (null when none).
const char* confirm_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
// The current section's name ("" when there is none).
const char* section_name(const RecompRuntimeUi* ui);
// A confirmation question stands: the first of two presses was made and its
// prompt is still shown.
bool question_pending(const RecompRuntimeUi* ui);

// The keys the software menu's footer names: the menu's whole line where
// nothing else stands (the section list, a row without help), the short
// one under a row's help, a folder row's, and a question's that stands.
inline constexpr char kMenuKeyLine[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT  ESC BACK";
inline constexpr char kKeyLine[] = "ENTER ACCEPT  ESC BACK";
inline constexpr char kFolderKeyLine[] = "ENTER OPEN  ESC BACK";
inline constexpr char kQuestionKeyLine[] = "ENTER YES  ESC NO";
// The selected row's help, when it has one (and no question stands).
const char* selected_help(const RecompRuntimeUi* ui);
// The key line the software footer draws for the model as it stands (a
// status shown for a while aside); without a model the one a menu opens
// with, on its section list.
const char* footer_keys(const RecompRuntimeUi* ui);
// The key line the Dear ImGui footer draws for the model as it stands (the
// hints the menu was made with, a question's while one stands; a touch
// layout's line), written into out; answers out.
const char* imgui_footer_keys(const RecompRuntimeUi* ui, char* out, size_t size);
// The line that footer draws while a question stands.
const char* imgui_question_keys(const RecompRuntimeUi* ui, char* out, size_t size);
// The same two lines for a menu made with these hints that has no model yet
// (the line it opens with, and its question's).
const char* imgui_footer_keys_for(const char* accept, const char* back, char* out, size_t size);
const char* imgui_question_keys_for(const char* accept, const char* back, char* out, size_t size);

}  // namespace runtime_ui

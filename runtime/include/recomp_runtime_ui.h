/* Runtime menu: a console-independent menu model (sections, pages, folders,
 * rows) whose values live with the owner and are reached through callbacks,
 * the standard settings tree built from a flag word, the colour themes and
 * the two renderers (ARGB8888 software image, Dear ImGui). No function
 * throws; every function accepts a null model and then does nothing. */
#ifndef RECOMP_RUNTIME_UI_H
#define RECOMP_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers are fixed by hand because an item carries its kind as a plain uint32_t, so C and C++
   callers must agree on the values themselves. */
enum {
    RECOMP_RUNTIME_UI_TOGGLE = 0,
    RECOMP_RUNTIME_UI_INTEGER = 1,
    RECOMP_RUNTIME_UI_CHOICE = 2,
    RECOMP_RUNTIME_UI_ACTION = 3,
    RECOMP_RUNTIME_UI_TEXT = 4
};

/* Input codes of recomp_runtime_ui_handle_input. */
enum {
    /* These codes go in the code argument. Whether the key went down and whether it is an
       auto-repeat travel separately in pressed and repeat, so one code serves for all of those
       events. */
    RECOMP_RUNTIME_UI_IN_TOGGLE = 0,
    RECOMP_RUNTIME_UI_IN_BACK = 1,
    RECOMP_RUNTIME_UI_IN_UP = 2,
    RECOMP_RUNTIME_UI_IN_DOWN = 3,
    RECOMP_RUNTIME_UI_IN_LEFT = 4,
    RECOMP_RUNTIME_UI_IN_RIGHT = 5,
    RECOMP_RUNTIME_UI_IN_ACCEPT = 6
};

/* Describes one setting but holds no current value: that is fetched and stored through the
   callbacks in RecompRuntimeUiDesc, which receive a pointer to this item. */
typedef struct RecompRuntimeUiItem {
    const char* id;
    const char* section; /* "/"-separated path; null or empty = "Settings" */
    const char* label;
    const char* help;
    uint32_t kind;
    int32_t min, max, step;
    const char* const* choices;
    /* The length of choices, which is a bare pointer array with no end marker declared for it. */
    uint64_t choice_count;
    const int32_t* values;
} RecompRuntimeUiItem;

/* Ties the model to its owner. Each callback gets user back unchanged as its first argument, so
   the owner can find its own state without globals. */
typedef struct RecompRuntimeUiDesc {
    const char* title;
    const char* subtitle;
    const RecompRuntimeUiItem* items;
    uint64_t item_count;
    void* user;
    /* The value is delivered through out, which leaves the int result free to report the outcome
       apart from the value. */
    int (*get_value)(void* user, const RecompRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const RecompRuntimeUiItem* item, int value);
    int (*action)(void* user, const RecompRuntimeUiItem* item);
    int (*enabled)(void* user, const RecompRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*open_changed)(void* user, int open);
    /* Text goes into a buffer supplied by the model, with its size in bytes, so the owner hands
       over no memory that would have to be freed. */
    int (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buf, size_t size);
    int (*set_text)(void* user, const RecompRuntimeUiItem* item, const char* text);
    const char* theme;
    const char* accept_hint;
    const char* back_hint;
    uint32_t layout_flags; /* bit 0: large touch layout (ImGui) */
    /* A separate field from layout_flags, with its own bit numbering: bit 0 here and bit 0 there
       mean different things. */
    uint8_t flags;         /* bit 0: selection skips disabled items */
} RecompRuntimeUiDesc;

/* A display copy of one visible row. The strings lie inside the record, so a renderer can keep it
   on its stack, and each holds at most 95 bytes of text plus the terminator. */
typedef struct RecompRuntimeUiRow {
    const RecompRuntimeUiItem* item; /* null for section and folder rows */
    char label[96];
    char value[96];
    int enabled;
} RecompRuntimeUiRow;

/* Left incomplete here, so callers can hold only a pointer, obtained from one of the two create
   functions and given back to recomp_runtime_ui_destroy. */
typedef struct RecompRuntimeUi RecompRuntimeUi;

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc);
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);
int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui);
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int code, int pressed, int repeat);
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, uint64_t index);
int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);
int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, uint64_t row);
int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui);
uint64_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui);
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, uint64_t row, char* name,
                                                        size_t size);
const char* recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buf, size_t size);
uint64_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, uint64_t section);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, uint64_t section, uint64_t n);
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int* out);
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat);
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* prompt);
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf,
                                    size_t size);
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui);
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity);
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body);
int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui);
uint64_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi* ui);
uint64_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi* ui);
/* Fills a record that the caller owns. Rows are addressed by position in the current view, so an
   index should not be kept across calls that change the page. */
int recomp_runtime_ui_view_row(const RecompRuntimeUi* ui, uint64_t index, RecompRuntimeUiRow* row);

/* The standard settings tree. */
typedef struct RecompRuntimeUiStandardDesc {
    RecompRuntimeUiDesc base; /* items and item_count are ignored */
    /* One bit per standard entry, which limits the tree to 64 of them. */
    uint64_t items_mask;
    /* Bit numbers count from 0, so bit 1 is the value 2 and bit 2 the value 4; a mask of 6 asks
       for both modes. */
    uint32_t view_modes; /* bit 1: "16:9 fixed", bit 2: "Adaptive" */
    const char* native_label;
    const char* fixed_label;
    const char* adaptive_label;
    int32_t window_scale_max;
    int32_t resolution_scale_max;
    const RecompRuntimeUiItem* extra_items;
    uint64_t extra_count;
    int32_t state_slot_max;
} RecompRuntimeUiStandardDesc;

RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc);

/* Renderers. */
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int pitch_bytes);
/* Takes no image or size, since Dear ImGui draws into its current context. That context must exist
   and a frame must have been begun with NewFrame before this call. */
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);

#ifdef __cplusplus
}
#endif

#endif

// Named gamepad profiles: a base mapping and up to sixteen per-pad profiles
// keyed by the pad's GUID text, kept in input.ini, one store per console pad
// description.
#pragma once

// The struct holds borrowed pointers and plain numbers and frees nothing, so copying it copies
// only the pointers, and the tables and strings they point at must outlive every copy. The
// pointers carry no length of their own. Keep the field order: a positional initialiser would
// shift silently where the types still match.
struct RuiPadBindsSpec {
    const char* const* key_names;
    const char* const* defaults;
    int count;
    int cardinal_count;
    int default_deadzone;
    int key_width;
    const char* seed;
    const char* const* probes;
    int first_cardinal;
};
// Only declared here, so exactly one source file has to define it. That file needs this
// declaration in view, because a const object at namespace scope is otherwise private to its file.
extern const RuiPadBindsSpec kPsxPadSpec;

// No handle comes back: spec and path together name the store, and the calls that follow take the
// same pair again.
void rui_pad_binds_init(const RuiPadBindsSpec* spec, const char* path);
// The text lands in the caller's own buffer, and the void return gives no sign of a cut or missing
// label.
void rui_pad_binds_label(const RuiPadBindsSpec* spec, const char* path, const char* guid, int button, char* dst,
                         int size);
void rui_pad_binds_set(const RuiPadBindsSpec* spec, const char* path, const char* guid, int button, int kind, int code,
                       int direction);
void rui_pad_binds_reset(const RuiPadBindsSpec* spec, const char* path, const char* guid);
void rui_pad_binds_remember(const RuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            int deadzone);
void rui_pad_binds_save_profile(const RuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone);
void rui_pad_binds_rename(const RuiPadBindsSpec* spec, const char* path, const char* guid, const char* name);
void rui_pad_binds_delete(const RuiPadBindsSpec* spec, const char* path, const char* guid);
int rui_pad_binds_known_count(const RuiPadBindsSpec* spec, const char* path);
// Each output buffer is followed by its own size; swapping the two sizes would still compile.
int rui_pad_binds_known_at(const RuiPadBindsSpec* spec, const char* path, int position, char* guid, int guid_size,
                           char* name, int name_size);
void rui_pad_binds_name(const RuiPadBindsSpec* spec, const char* path, const char* guid, char* dst, int size);
int rui_pad_binds_name_is_custom(const RuiPadBindsSpec* spec, const char* path, const char* guid);
int rui_pad_binds_deadzone(const RuiPadBindsSpec* spec, const char* path, const char* guid);
void rui_pad_binds_sibling_path(const char* reference, const char* file, char* dst, int size);

// The calls from here on repeat the ones above without the spec argument, so a changed parameter
// list has to be changed in both sets. Only rui_pad_binds_sibling_path, which takes no spec, has
// no twin.
void rui_psx_pad_binds_init(const char* path);
void rui_psx_pad_binds_label(const char* path, const char* guid, int button, char* dst, int size);
void rui_psx_pad_binds_set(const char* path, const char* guid, int button, int kind, int code, int direction);
void rui_psx_pad_binds_reset(const char* path, const char* guid);
void rui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void rui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                    int deadzone);
void rui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_psx_pad_binds_delete(const char* path, const char* guid);
int rui_psx_pad_binds_known_count(const char* path);
int rui_psx_pad_binds_known_at(const char* path, int position, char* guid, int guid_size, char* name, int name_size);
void rui_psx_pad_binds_name(const char* path, const char* guid, char* dst, int size);
int rui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_psx_pad_binds_deadzone(const char* path, const char* guid);

// The one rule for the keys of every menu, strip, question and box of the
// game window and the launcher, and the program's list of them.
//
// A key confirms only on its own press (never a repeat, never a look at the
// keyboard's state) with exactly the modifiers its row names, which for a
// confirm is none: a Return that went down with Alt held is the window's
// full-screen key, whichever of the two is let go first. The keypad's Enter
// is Return in every row (a table names Return alone). Escape cancels every
// one of them, whatever modifiers are held.
//
// Each of them is described where it is defined by a PsxMenuSurface that
// registers itself at start-up; the debug server, the launcher's automation
// and --list-menus read the list, so a tool (or a test) finds every one of
// them without knowing them by name.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

enum PsxMenuAnswer {
    PSX_MENU_NONE = 0,
    PSX_MENU_CONFIRM,  // its main answer (load, accept, the question's yes)
    PSX_MENU_SECOND,   // its second action, where it has one (the save-state menu's save)
    PSX_MENU_CANCEL,   // back, close, the question's no
};

// The modifiers a row may ask to be held (SDL's KMOD_* values).
constexpr uint32_t PSX_MENU_SHIFT = 0x0003;

// SDL scancode numbers of the keys the rows name.
enum PsxMenuScancode {
    PSX_SC_S = 22,
    PSX_SC_L = 15,
    PSX_SC_RETURN = 40,
    PSX_SC_ESCAPE = 41,
    PSX_SC_BACKSPACE = 42,
    PSX_SC_SPACE = 44,
    PSX_SC_KP_ENTER = 88,
};

// One key a surface takes: its answer when the key goes down with exactly
// the modifiers `with` held (cancel rows take any).
struct PsxMenuKey {
    int scancode;
    uint32_t with;
    PsxMenuAnswer answer;
};

// One controller button a surface takes (SDL's game controller numbers: 0
// South, 1 East, 2 West, 4 Back, 8 the right stick's click, ...): its answer
// when the button goes down.
struct PsxMenuButton {
    int button;
    PsxMenuAnswer answer;
};

struct PsxMenuSurface {
    const char* id;      // "savestate_menu", "launcher.remove_package", ...
    const char* window;  // "game" or "launcher"
    const char* kind;    // "menu", "strip", "question", "box" or "notice"
    // The keys it shows the player, as it shows them.
    const char* (*shows)();
    const PsxMenuKey* keys;
    int key_count;
    // For tools: opens it (context: the launcher's model; null in the game
    // window) and tells whether it is open. Open answers 0 with why set
    // when it cannot open in this run.
    int (*open)(void* context, std::string* why);
    int (*is_open)(void* context);
    // The environment settings (space-separated) a run needs for it to
    // open, for tools that start one ("" when any run has it).
    const char* needs = "";
    // Whether this program offers it at all now (with why not): a question
    // whose button the program does not show (null: always offered).
    int (*offered)(void* context, std::string* why) = nullptr;
    // The controller buttons it takes, where a controller drives it.
    const PsxMenuButton* buttons = nullptr;
    int button_count = 0;
    // Moved by the rule: every press offered, and the answers given.
    std::atomic<uint32_t> presses{0}, confirms{0}, seconds{0}, cancels{0};
    // Whether its confirm can be given now (a question whose answer button is
    // greyed has none); set by the surface as it is drawn.
    std::atomic<int> confirm_ready{1};
    PsxMenuSurface* next = nullptr;
};

// Adds the surface to the list (at static initialisation); answers true.
bool psx_menu_register(PsxMenuSurface* s);
// The rule: what a key press means to a table of keys.
PsxMenuAnswer psx_menu_answer(const PsxMenuKey* keys, int count, int scancode, uint32_t mods, bool repeat);
// The same for a surface, counted.
PsxMenuAnswer psx_menu_key(PsxMenuSurface& s, int scancode, uint32_t mods, bool repeat);
// An answer a controller's button gave, counted as the rule counts keys.
void psx_menu_note(PsxMenuSurface& s, PsxMenuAnswer answer);
// A menu's arrow keys as its moves: RECOMP_RUNTIME_UI_IN_UP, _DOWN, _LEFT
// or _RIGHT for the arrow's scancode, -1 for any other key.
int psx_menu_arrow(int scancode);

// Whether a surface of `window` that takes keys or buttons is open (asked
// with a null context: the game window's).
bool psx_menu_any_open(const char* window);
// One of the list by its id (null when none has it).
PsxMenuSurface* psx_menu_surface(const char* id);
// The list as a JSON array of objects (id, window, kind, shows, needs,
// takes, pad_takes (SDL's button names), open, offered with why_not, presses, confirms, seconds, cancels,
// confirm_ready); only the surfaces of `window` when it is given, their
// state asked with the context (offered is -1 where that needs one: a
// launcher surface without the model, any surface in the list of every
// window). The game window's own list answers offered as each surface's
// opening would now.
std::string psx_menu_surfaces_json(const char* window, void* context);

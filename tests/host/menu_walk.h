// The player's way from the game back to the launcher through the in-game
// menu (F10, System, Return to launcher, Yes), each key pressed through the
// X server (XTEST) once the program has taken the one before, as its menus'
// own counts tell through the debug server. Sent all at once, on a loaded
// machine the keys after F10 can reach the game before the menu opens: the
// game plays on, and nothing ends.
#pragma once
#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/patience.h"
#include "tests/support/x_keys.h"

namespace host_test {

// The in-game menu and its question as the debug server's "menus" gives
// them: open or not, and their presses together (-1 while it gives none).
struct InGameMenuState {
    bool menu_open = false, question_open = false;
    long presses = -1;
};

inline InGameMenuState in_game_menu_state(const std::function<std::string(const std::string&)>& ask) {
    InGameMenuState s;
    const std::string reply = ask(R"("cmd":"menus","id":71)");
    static const std::regex open_pattern("\"open\":(\\d+)"), presses_pattern("\"presses\":(\\d+)");
    for (const char* id : {"ingame_menu", "ingame_question"}) {
        const size_t at = reply.find(std::string("{\"id\":\"") + id + "\"");
        if (at == std::string::npos) return InGameMenuState{};
        const std::string object = reply.substr(at, reply.find('}', at) - at);
        std::smatch open, presses;
        if (!std::regex_search(object, open, open_pattern) || !std::regex_search(object, presses, presses_pattern))
            return InGameMenuState{};
        (std::string(id) == "ingame_menu" ? s.menu_open : s.question_open) = open[1] == "1";
        s.presses = (s.presses < 0 ? 0 : s.presses) + std::stol(presses[1]);
    }
    return s;
}

// Empty when the last key (Yes) went out; otherwise the key the program did
// not take. ask sends a request body to the program's debug server.
inline std::string walk_back_to_launcher(unsigned long window, const std::function<std::string(const std::string&)>& ask,
                                         const psx_test::Progress& progress) {
    psx_test::XKeys keys(window);
    if (!keys.ok()) return "the X server's XTEST";
    auto taken = [&](const std::function<bool(const InGameMenuState&)>& done) {
        return psx_test::wait_until(progress, [&] { return done(in_game_menu_state(ask)); },
                                    std::chrono::milliseconds(20));
    };
    if (!taken([](const InGameMenuState& s) { return s.presses >= 0 && !s.menu_open; })) return "the game's menus";
    if (!keys.press("F10") || !taken([](const InGameMenuState& s) { return s.menu_open; })) return "F10";
    // Down to System, into it, down twice to Return to launcher, chosen: its
    // question stands.
    for (const char* key : {"Down", "Return", "Down", "Down", "Return"}) {
        const long before = in_game_menu_state(ask).presses;
        if (before < 0 || !keys.press(key) || !taken([&](const InGameMenuState& s) { return s.presses > before; }))
            return key;
    }
    if (!taken([](const InGameMenuState& s) { return s.question_open; })) return "the question of Return to launcher";
    return keys.press("Return") ? "" : "Return (Yes)";
}

}  // namespace host_test

// The keys of the launcher's questions, boxes and browser, by the one rule of
// keys every menu of the game window follows too (ui/menu_keys.h): Return
// alone gives a question its answer, Escape cancels it, and each shows the
// keys it takes; Return or Space held with a modifier press none of the
// launcher's controls (Alt+Return is the window's full-screen key).
#pragma once
#include <cstdint>
#include <string>

#include "ui/menu_keys.h"

// The window loop hands over each frame's key presses, each with the
// modifiers held as it went down; begin_frame starts the next frame's.
void launcher_keys_begin_frame();
void launcher_keys_pressed(int scancode, uint32_t mods, bool repeat);
// Whether a key press reaches the launcher's controls (Dear ImGui's
// Return, keypad Enter and Space): a repeat and a press of these keys
// alone do; one made with a modifier held does not.
bool launcher_key_reaches_controls(int scancode, uint32_t mods, bool repeat);
// Takes this frame's first press of Return, the keypad's Enter or Space made
// alone, for a control that answers to them (PLAY): none while a question
// is up or in the frame after it closed, and each press once.
bool launcher_keys_take_control_press();

// The keys every question takes: Return and keypad Enter give its answer,
// Escape cancels it.
extern const PsxMenuKey kLauncherQuestionKeys[];
extern const int kLauncherQuestionKeyCount;

// A launcher question as the list has it: the keys above, the key line it
// shows ("Return: Remove   Escape: Cancel"), how a tool opens it and sees it.
PsxMenuSurface launcher_question(const char* id, const char* kind, const char* (*shows)(),
                                 int (*open)(void* model, std::string* why), int (*is_open)(void* model),
                                 const char* needs = "", int (*offered)(void* model, std::string* why) = nullptr);

// Inside the question's popup, where its buttons stand: draws its key line
// and answers what this frame's keys asked of it, when it is the question
// in front (none otherwise). answer_ready: its answer can be given now (a
// greyed answer button gives none, and its key is left out of the line).
PsxMenuAnswer launcher_question_keys(PsxMenuSurface& s, bool answer_ready);
// Whether the question was drawn in the last frame (it is open).
bool launcher_question_drawn(const PsxMenuSurface& s);

// What a player loses or what is ignored at start-up, said on screen (the
// OSD's notices) as well as in the log.
#pragma once
#include <filesystem>
#include <string>

struct HostSession;

// Memory cards that will not keep a save: each enabled slot without a card,
// or with one whose saves are refused, named with its folder.
void notice_unsaved_memory_cards(const HostSession& s);

// A choice the player made (what: "The video settings") that its file
// cannot keep (why): it holds for this session only.
void notice_choice_unsaved(const std::string& what, const std::filesystem::path& file, const std::string& why);

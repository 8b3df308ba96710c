// Lobby accounts the player ignores (chat hidden) or blocks (hidden
// everywhere), kept in moderation.ini by account id.
#pragma once

void recomp_moderation_load(const char* folder);
int recomp_moderation_save();
int recomp_moderation_level(const char* id);
int recomp_moderation_is_ignored(const char* id);
void recomp_moderation_set(const char* id, const char* name, int level);
int recomp_moderation_count();
int recomp_moderation_get(int index, char* id, int id_size, char* name, int name_size, int* level);
int recomp_moderation_blocked_list(char* out, int size);

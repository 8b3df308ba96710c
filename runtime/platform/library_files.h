// Files the libraries the programs load read by name, from the player's
// home: Mesa's OpenGL drivers read ~/.drirc and their shader cache when they
// set up a display, libX11 the compose file (XCOMPOSEFILE, else ~/.XCompose)
// and every file it includes when SDL opens its input method, libasound
// ~/.asoundrc and $XDG_CONFIG_HOME/alsa/asoundrc when SDL looks for a sound
// device. None looks at what stands there: a FIFO holds the library's start
// (and the thread that started it) until someone writes into it, a device
// feeds it for ever, a huge file holds it for as long as it takes to read.
// The start looks at each through the file door first (with its size
// bound), and keeps the libraries away from one that is no regular file or
// is too large:
// - the compose file (or one it includes): XCOMPOSEFILE is pointed at a
//   file of the program's own that holds `include "%L"`, so the locale's
//   own compose table serves (dead keys and compose sequences work as
//   without a file of the player's);
// - an asoundrc: ALSA_CONFIG_PATH is pointed at the system's alsa.conf as a
//   file of the program's own, with that file's entry replaced by an empty
//   one (the system's configuration serves);
// - the shader cache: MESA_SHADER_CACHE_DISABLE is set (the driver compiles
//   its shaders afresh);
// - ~/.drirc: Mesa reads it from $HOME and takes no other name, so HOME is
//   pointed at a folder that holds no such file (one that does not exist),
//   after the variables that other libraries derive from HOME
//   (XAUTHORITY, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, and
//   XCOMPOSEFILE for a compose file of the player's there) are set to what
//   they derive, where unset; the program's own uses of the home
//   folder and the programs it starts keep the player's (home_folder(),
//   spawn_process).
#pragma once
#include <string>
#include <vector>

namespace psx {

// Looks once (later calls give nothing) and changes the environment as
// above; call it before any thread starts. What to tell the player, one line
// each ("<path> is a FIFO, not a regular file: ...").
std::vector<std::string> keep_libraries_from_unusable_files();

// The player's home folder as the environment gave it at the start (empty
// when HOME was not set).
std::string home_folder();

// The environment entry a started program gets back in place of one the
// start changed ("HOME=/home/p"); empty when it changed none.
std::string home_for_children();

// Puts the player's home back into this process's environment, for a
// process about to become another program (exec) or to start one with its
// own environment as it stands; its libraries then read the home again.
void give_back_home();

}  // namespace psx

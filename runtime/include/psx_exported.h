/* Marks a function that both programs export for game modules and plugins
 * but that is declared outside these installed headers: the export check
 * reads every function so marked beside every function declared here. */
#ifndef PSX_EXPORTED_H
#define PSX_EXPORTED_H

#if defined(__clang__)
#define PSX_EXPORTED __attribute__((annotate("psx_exported")))
#else
#define PSX_EXPORTED
#endif

#endif

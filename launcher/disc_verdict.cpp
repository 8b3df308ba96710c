/*
 * Turns a disc check result into one translated message, taking the host's own text first and
 * otherwise choosing a template by which serials and names are filled in.
 */
#include "launcher/disc_verdict.h"

#include <cstdio>
#include <cstring>

#include "launcher/mod_listing.h"

std::string launcher_disc_verdict_reason(const RecompLauncherCDiscVerify& v, const char* title) {
    if (v.verdict != 2 && v.verdict != 3) return {};
    // The host's own reason first: why no game could be read, why the
    // console could not start the game it found, or the caveat it found.
    if (v.unreadable[0]) return std::string(v.unreadable, strnlen(v.unreadable, sizeof v.unreadable));
    // A caveat has no wording beyond the host's own, so only a refusal goes on to the templates.
    if (v.verdict == 2) return {};
    if (!title || !*title) title = "this game";
    // snprintf cuts longer text at 319 bytes plus the terminator.
    char text[320];
    // Without an expected serial, the template for an unreadable image has no placeholders, and
    // snprintf ignores the surplus arguments.
    const bool known = v.expected_serial[0] != 0;
    if (!v.readable)
        std::snprintf(text, sizeof text,
                      launcher_i18n_text(known ? "No game could be read from this image. %s needs its disc %s."
                                               : "No game could be read from this image."),
                      title, v.expected_serial);
    else if (v.serial[0] && v.other_program[0])
        std::snprintf(text, sizeof text, launcher_i18n_text("This disc is %s, the other release of %s: start %s to play it."),
                      v.serial, title, v.other_program);
    else if (v.serial[0] && known)
        std::snprintf(text, sizeof text, launcher_i18n_text("This disc is %s; %s needs its disc %s."), v.serial, title,
                      v.expected_serial);
    else if (known)
        std::snprintf(text, sizeof text, launcher_i18n_text("This is not %s's disc (%s)."), title, v.expected_serial);
    else
        std::snprintf(text, sizeof text, launcher_i18n_text("This is not %s's disc."), title);
    return text;
}

// SDL's X11 box waits for its click in a process it forks for itself, in a
// wait no signal ends. So the box is shown by a child of our own: this same
// program started again with the box in its environment, which shows it
// before main() runs and exits. Closing it early is then ending that child's
// process group.
#include "platform/message_box.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/broken_pipe.h"
#include "platform/child_process.h"
#include "platform/display_child.h"
#include "platform/display_hold.h"
#include "platform/display_loss.h"
#include "platform/message_box_wrap.h"

namespace {

const char kKindVar[] = "PSX_MESSAGE_BOX_KIND";
const char kTitleVar[] = "PSX_MESSAGE_BOX_TITLE";
const char kTextVar[] = "PSX_MESSAGE_BOX_TEXT";
const char kParentVar[] = "PSX_MESSAGE_BOX_PARENT";
const char kMarkVar[] = "PSX_MESSAGE_BOX_SERVER_MARK";
std::atomic<PsxMessageBoxStop> s_stop{nullptr};
std::atomic<PsxMessageBoxTakeStop> s_take_stop{nullptr};
// The box child's status when the display went away under the box (the
// server ended, or took no connection any more once it closed the box's).
constexpr int kBoxDisplayLost = 75;
// Its status when no way of showing the box worked on a display that is
// there.
constexpr int kBoxNotShown = 76;
// How often the box child tries: SDL's X11 box gives up now and then on a
// display that is there (its reason lost behind the fallback's), and a box
// that gave up showed nothing.
constexpr int kBoxTries = 3;

// The boxes no way could show, for the next window to tell.
std::mutex s_unshown_mu;
std::vector<PsxUnshownBox> s_unshown;

// Said on the terminal with its words (on one line), and kept for a window
// of the program to tell, should one open (the program may end first).
void note_unshown(const char* title, const char* message, const std::string& why) {
    std::string said = message ? message : "";
    for (char& c : said)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "kestrune: message box \"%s\" not shown (%s); it said: %s\n", title, why.c_str(),
                 said.c_str());
    std::lock_guard<std::mutex> lock(s_unshown_mu);
    s_unshown.push_back({title ? title : "", message ? message : ""});
}
// In the box child: the write end the box's process reports a lost
// connection on.
int s_lost_report = -1;

// Why neither display the environment names can be reached (empty when one
// can): X's could not be opened (the program's own connection tried it),
// Wayland's socket is not there.
std::string unreachable_display(const char* x11, const char* wayland) {
    std::string why;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool x11_tried = x11 && *x11 && !(driver && *driver && std::strcmp(driver, "x11") != 0);
    if (x11_tried) why = std::string("DISPLAY=") + x11 + " could not be opened";
    if (wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string socket;
        if (wayland[0] == '/')
            socket = wayland;
        else if (runtime && *runtime)
            socket = std::string(runtime) + "/" + wayland;
        struct stat st{};
        if (!socket.empty() && ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return {};
        if (!why.empty()) why += "; ";
        why += std::string("WAYLAND_DISPLAY=") + wayland +
               (socket.empty() ? " names no display (XDG_RUNTIME_DIR is not set)"
                               : " names no display (" + socket + " is no socket)");
    } else if (!x11_tried) {
        return {};  // another video driver was asked for: it is its own to try
    }
    return why;
}

Uint32 sdl_flags(int kind) {
    return kind == PSX_MESSAGE_ERROR ? SDL_MESSAGEBOX_ERROR
         : kind == PSX_MESSAGE_WARNING ? SDL_MESSAGEBOX_WARNING
                                       : SDL_MESSAGEBOX_INFORMATION;
}

bool set(const char* name) { return std::getenv(name) != nullptr; }

void end_box_group(int) { ::kill(0, SIGKILL); }

// The thread that names the box's window (below) uses the watch's
// connection: that one closed is the display gone.
thread_local bool t_naming = false;

// Xlib's answer to a connection the server closed, in the process SDL forks
// to show the box in (it inherits the handler): one byte to the box child,
// then the end Xlib would make, without its words.
int box_connection_lost(Display*) {
    if (t_naming) ::_exit(kBoxDisplayLost);
    const char lost = 1;
    const ssize_t rc = ::write(s_lost_report, &lost, 1);
    (void)rc;
    ::_exit(1);
}

// Whether the display is still there once the box's connection went. A
// window manager's kill closes only the box's connection; a server that ends
// closes every connection and takes no new one, or, on a busy machine, still
// takes one for a moment; and the next X server of the machine may take the
// display's number at once (a new server takes the lowest free number),
// whose answer says nothing of this one. So the display counts as there
// only when the connection opened to the same server before the box
// answers, and answers again a while later, and a new connection opens as
// well. A connection closed under either ends this process as a lost
// display.
int display_gone_under_probe(Display*) { ::_exit(kBoxDisplayLost); }

// Whether d reached the program's own server: the one the mark is on.
bool marked(Display* d) {
    const char* mark = std::getenv(kMarkVar);
    return !(mark && *mark) || XInternAtom(d, mark, True) != None;
}

bool display_stays(Display* watch) {
    if (!watch) return false;
    XSetIOErrorHandler(display_gone_under_probe);
    XSync(watch, False);
    ::usleep(500000);
    XSync(watch, False);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool same = marked(d);
    XCloseDisplay(d);
    return same;
}

// The keys the server has down now (its keymap: a bit for each key code).
bool keys_down(Display* d, char keys[32]) {
    XQueryKeymap(d, keys);
    for (int i = 0; i < 32; ++i)
        if (keys[i]) return true;
    return false;
}

// After the box closed: SDL's box closes on a key's release, and on the
// release the server makes up for a held key's autorepeat, so the key that
// answered it (or another one held) may still be down. The box stays the
// owner of those keys until they are let go: the program goes on (to its
// window, where the held key would come as a new press) only then, or
// after half a minute of a key that never goes up.
void wait_for_held_keys(Display* d) {
    char held[32];
    if (!d || !keys_down(d, held)) return;
    XSetIOErrorHandler(display_gone_under_probe);
    for (int waited = 0; waited < 30000; waited += 10) {
        char now[32];
        keys_down(d, now);
        bool still = false;
        for (int i = 0; i < 32; ++i) still = still || (now[i] & held[i]) != 0;
        if (!still) return;
        ::usleep(10000);
    }
}

// SDL's box window has no class (WM_CLASS): a desktop groups it with no
// program and shows no name for it. While the box is up, a thread of the
// box child looks for it (a top-level window named with the box's title, or
// one a window manager framed) and gives it the class the program's own
// windows have (the program's file name), once.
struct BoxNaming {
    Display* display = nullptr;
    std::string title;
    std::atomic<bool> done{false};
    pthread_t thread{};
    bool started = false;
};

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The window's title as SDL sets it: _NET_WM_NAME (UTF-8), else WM_NAME.
std::string title_of(Display* d, Window w) {
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (type == utf8 && format == 8) out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (!out.empty()) return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

bool name_if_box(Display* d, Window w, const std::string& title, const std::string& program) {
    if (title_of(d, w) != title) return false;
    XClassHint* hint = XAllocClassHint();
    if (!hint) return false;
    hint->res_name = const_cast<char*>(program.c_str());
    hint->res_class = const_cast<char*>(program.c_str());
    XSetClassHint(d, w, hint);
    XFree(hint);
    XSync(d, False);
    return true;
}

void* name_box_window(void* arg) {
    BoxNaming* n = static_cast<BoxNaming*>(arg);
    char exe[4096];
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = len > 0 ? std::string(exe, size_t(len)) : std::string("kestrune");
    program = program.substr(program.rfind('/') + 1);
    Display* d = n->display;
    t_naming = true;
    const Window root = DefaultRootWindow(d);
    // (A box not found within ten seconds is left as SDL made it.)
    for (int looks = 0; looks < 500 && !n->done.load(); ++looks) {
        Window parent = 0, top = 0, *children = nullptr;
        unsigned count = 0;
        bool named = false;
        if (XQueryTree(d, root, &top, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !named; ++i) {
                named = name_if_box(d, children[i], n->title, program);
                // A window manager's frame holds the box one level down.
                Window* inner = nullptr;
                unsigned inner_count = 0;
                if (!named && XQueryTree(d, children[i], &top, &parent, &inner, &inner_count)) {
                    for (unsigned j = 0; j < inner_count && !named; ++j)
                        named = name_if_box(d, inner[j], n->title, program);
                    if (inner) XFree(inner);
                }
            }
            if (children) XFree(children);
        }
        if (named) break;
        ::usleep(20000);
    }
    return nullptr;
}

// The child's side. The child leads its own process group, which SDL's
// forked box joins: a stop from the parent, or the parent's death, ends the
// whole group.
int serve_box_child() {
    const char* kind = std::getenv(kKindVar);
    if (!kind) return 0;
    // It runs before main(): its one line must not end it either.
    psx_ignore_broken_pipes();
    struct sigaction sa{};
    sa.sa_handler = end_box_group;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent is gone already (before the death signal was asked for).
    const char* parent = std::getenv(kParentVar);
    if (!parent || std::atol(parent) != long(::getppid())) ::_exit(0);
    const char* title = std::getenv(kTitleVar);
    const char* text = std::getenv(kTextVar);
    if (!title) title = "";
    // Every box comes here: its lines are fitted to the screen it opens on.
    const std::string fitted = psx_message_box_fit_text(text ? text : "");
    // The watch on the box's server, held (unused) while the box is up. A
    // connection that goes while it is made, or while the mark is looked
    // for, is a lost display too.
    XSetIOErrorHandler(display_gone_under_probe);
    Display* const watch = XOpenDisplay(nullptr);
    // Another server on the display's number (the program's went): the box
    // is not the business of whoever sits at that one.
    if (watch && !marked(watch)) ::_exit(kBoxDisplayLost);
    // No server there, while the program holds its connection: no box is
    // tried on whatever takes the number next (the program's own
    // connection tells whether its display went).
    if (!watch && std::getenv(kMarkVar) && *std::getenv(kMarkVar)) ::_exit(kBoxNotShown);
    int lost[2] = {-1, -1};
    if (::pipe2(lost, O_CLOEXEC | O_NONBLOCK) == 0) {
        s_lost_report = lost[1];
        XSetIOErrorHandler(box_connection_lost);
    }
    int shown = -1;
    char byte = 0;
    bool connection_lost = false;
    for (int attempt = 1; attempt <= kBoxTries; ++attempt) {
        // Each try only while the watched server is there (a round trip
        // meets a dead one, which ends this process as a lost display).
        if (watch) {
            const XIOErrorHandler box = XSetIOErrorHandler(display_gone_under_probe);
            XSync(watch, False);
            XSetIOErrorHandler(box);
        }
        // The box's class, given from the watch's connection (which nothing
        // else uses while the box is up; the windows that go meanwhile are
        // no error of the box's).
        BoxNaming naming;
        naming.display = watch;
        naming.title = title;
        XErrorHandler before = nullptr;
        if (watch) {
            before = XSetErrorHandler(ignore_x_error);
            naming.started = pthread_create(&naming.thread, nullptr, name_box_window, &naming) == 0;
        }
        shown = SDL_ShowSimpleMessageBox(sdl_flags(std::atoi(kind)), title, fitted.c_str(), nullptr);
        naming.done.store(true);
        if (naming.started) pthread_join(naming.thread, nullptr);
        if (watch) XSetErrorHandler(before);
        connection_lost = lost[0] >= 0 && ::read(lost[0], &byte, 1) == 1;
        if (shown == 0 || connection_lost) break;
        std::fprintf(stderr, "kestrune: message box \"%s\" failed to open (try %d of %d): %s\n", title, attempt, kBoxTries,
                     SDL_GetError());
        if (attempt < kBoxTries) ::usleep(250000);
    }
    if (connection_lost) {
        // The server closed the box's connection. With the display still
        // there that was the box's own end (a window manager's kill), which
        // closes it as its button does; with the display gone the parent
        // says so, once, and stops.
        if (display_stays(watch)) ::_exit(0);
        ::_exit(kBoxDisplayLost);
    }
    if (shown == 0) wait_for_held_keys(watch);
    ::_exit(shown == 0 ? 0 : kBoxNotShown);
}

// Runs before main() in every program that can show a box (this file is
// linked exactly into those).
const int s_box_child = serve_box_child();

}  // namespace

std::vector<PsxUnshownBox> psx_message_boxes_unshown() {
    std::lock_guard<std::mutex> lock(s_unshown_mu);
    std::vector<PsxUnshownBox> out;
    out.swap(s_unshown);
    return out;
}

extern "C" void psx_message_box_set_stop_check(PsxMessageBoxStop stop_requested) { s_stop.store(stop_requested); }

extern "C" void psx_message_box_set_stop_taker(PsxMessageBoxTakeStop take_stop) { s_take_stop.store(take_stop); }

extern "C" void psx_show_message_box(PsxMessageKind kind, const char* title, const char* message) {
    (void)s_box_child;
    title = title ? title : "";
    if (set("RECOMP_UI_PICKER_ANSWER") || set("PSX_FILE_DIALOG_ANSWER")) {
        // The text on the same line, so that a test sees what the box said.
        std::string said = message ? message : "";
        for (char& c : said)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "kestrune: message box \"%s\" answered by the dialog stub: %s\n", title, said.c_str());
        return;
    }
    // Without a display there is nobody to show it to; the caller logged it.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return;
    // The program's own connection, from its first box on: a display that
    // goes under the box (or before it could open) is then told from one
    // that was never there.
    const bool held = psx_display_hold_open();
    // A display the environment names that cannot be reached: the box is
    // said with the display's name (the windowing library's own attempts
    // would blame whatever it tried last, as the Wayland box's helper).
    if (!held && !psx_display_lost()) {
        if (const std::string why = unreachable_display(x11, wayland); !why.empty()) {
            note_unshown(title, message, "no display could be opened: " + why);
            return;
        }
    }
    // A program whose display went away is on its way out: its start goes
    // no further.
    if (psx_display_lost()) {
        psx_display_loss_refuse_opening();
        std::fprintf(stderr, "kestrune: message box \"%s\" not shown: the display connection was lost\n", title);
        return;
    }
    // The display went since the start (the round trip on the program's
    // own connection tells): the start goes no further.
    if (psx_display_hold_lost()) {
        psx_display_loss_refuse_opening();
        return;
    }
    psx::SpawnOptions o;
    o.stdin_null = true;
    const char* mark = psx_display_hold_mark();
    o.extra_env = {std::string(kKindVar) + "=" + std::to_string(int(kind)), std::string(kTitleVar) + "=" + title,
                   std::string(kTextVar) + "=" + (message ? message : ""),
                   std::string(kParentVar) + "=" + std::to_string(long(::getpid())),
                   std::string(kMarkVar) + "=" + (mark ? mark : "")};
    psx::ChildProcess child;
    std::string error;
    if (!psx_display_child_spawn({"/proc/self/exe"}, o, child, &error)) {
        note_unshown(title, message, error);
        return;
    }
    int code = 0;
    // The wait watches the program's own connection: a box that another
    // server on the display's number shows (the program's went) never ends.
    const PsxDisplayChildEnd end = psx_display_child_wait(child, -1, s_stop.load(), nullptr, nullptr, &code);
    const bool stopped = end == PsxDisplayChildEnd::Stopped;
    if (end == PsxDisplayChildEnd::Ended && code == kBoxDisplayLost) psx_display_loss_report();
    // Any other end of the box's process (no way worked, or it died) leaves
    // the player nothing to read. A display that went before the box could
    // open is a lost one, which the loss's own line says.
    if (end == PsxDisplayChildEnd::Ended && code != 0 && code != kBoxDisplayLost && !psx_display_hold_lost())
        note_unshown(title, message,
                     code == kBoxNotShown ? "no way of showing it worked"
                                          : "its process ended with status " + std::to_string(code));
    // A stop signal that closed the box, before any window of the program's
    // is open: nothing else looks at the stop soon, so the start goes no
    // further and ends here as a stop signal ends it (an open window's loop
    // takes the stop at its next frame). A display lost under the box is
    // left to the box's caller: a refusal that says the program ends ends
    // with its own status, a start that goes on ends at its next use of the
    // display (psx_display_loss_refuse_opening).
    if (stopped && !psx_display_lost() && !psx_display_window_open())
        if (const PsxMessageBoxTakeStop take = s_take_stop.load()) take();
}

/* What a test cannot reach from outside the shipped program, preloaded into
 * it (LD_PRELOAD): the game's slow hook and the player's controller.
 *
 *   PLAY_FRAME_MS=F   every frame of the game takes F ms at least (a frame
 *                     hook registered as a title's plugin registers one), so
 *                     the game runs at 1000 / F frames a second or slower.
 *                     The debug server is served meanwhile, as the frame's
 *                     own wait would let it be.
 *   PLAY_PAD=<fifo>   an SDL virtual game controller is plugged in once the
 *                     program has brought up SDL's controllers (again after
 *                     each time it brings them up anew, as the launcher and
 *                     the game each do); each line "<button> <0|1>" read
 *                     from the FIFO (SDL's button names: a, b, x, back,
 *                     rightstick, ...) holds that button down or lets it go.
 *
 * The variables are taken out of the environment once read, so that the
 * program's own children (a message box, a compiler) run without them.
 * Test-only. */
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

void mod_register_frame_hook(void (*hook)(void));
void debug_server_poll(void);

static long s_frame_ms;
static int64_t s_frame_end;

static int64_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void sleep_ms(long ms) {
    const struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &t, NULL);
}

/* The frame's rest, in steps of 5 ms, each after a turn of the debug
 * server (the frame body serves it once a frame besides). */
static void slow_frame(void) {
    if (s_frame_end)
        while (now_ms() < s_frame_end) {
            debug_server_poll();
            const int64_t left = s_frame_end - now_ms();
            if (left > 0) sleep_ms(left < 5 ? (long)left : 5);
        }
    s_frame_end = now_ms() + s_frame_ms;
}

/* ---- the controller ---------------------------------------------------- */

static pthread_mutex_t s_mu = PTHREAD_MUTEX_INITIALIZER;
static Uint8 s_held[SDL_CONTROLLER_BUTTON_MAX];
/* The plugged-in controller by its instance id (-1: none): a handle would
 * not outlive SDL's controllers brought down. */
static SDL_JoystickID s_pad = -1;

static int plugged(void) {
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
        if (s_pad >= 0 && SDL_JoystickGetDeviceInstanceID(i) == s_pad) return 1;
    return 0;
}

static void set_button(int b) {
    SDL_Joystick* js = s_pad >= 0 ? SDL_JoystickFromInstanceID(s_pad) : NULL;
    if (js) SDL_JoystickSetVirtualButton(js, b, s_held[b]);
}

static void attach(void) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = 15;
    d.button_mask = 0x7FFF;
    d.axis_mask = 0x3F;
    d.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) {
        fprintf(stderr, "play preload: no virtual controller: %s\n", SDL_GetError());
        return;
    }
    /* Opened once, so that its buttons can be set before the program
     * opens it (SDL keeps it open until its controllers go down). */
    SDL_Joystick* js = SDL_JoystickOpen(index);
    s_pad = js ? SDL_JoystickInstanceID(js) : -1;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) set_button(b);
    fprintf(stderr, "play preload: virtual controller plugged in (instance %d)\n", (int)s_pad);
}

/* Plugs the controller in whenever SDL's controllers are up without it. */
static void* keep_plugged(void* unused) {
    (void)unused;
    for (;;) {
        sleep_ms(5);
        pthread_mutex_lock(&s_mu);
        if (SDL_WasInit(SDL_INIT_JOYSTICK)) {
            SDL_LockJoysticks();
            if (!plugged()) attach();
            SDL_UnlockJoysticks();
        }
        pthread_mutex_unlock(&s_mu);
    }
    return NULL;
}

static void* read_commands(void* arg) {
    const int fd = (int)(intptr_t)arg;
    char line[128];
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(fd, line + used, sizeof line - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return NULL;
        used += (size_t)n;
        line[used] = 0;
        char* end;
        while ((end = strchr(line, '\n'))) {
            *end = 0;
            char name[64];
            int down = 0;
            if (sscanf(line, "%63s %d", name, &down) == 2) {
                const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
                pthread_mutex_lock(&s_mu);
                if (b != SDL_CONTROLLER_BUTTON_INVALID) {
                    s_held[b] = down ? 1 : 0;
                    if (SDL_WasInit(SDL_INIT_JOYSTICK)) {
                        SDL_LockJoysticks();
                        set_button(b);
                        SDL_UnlockJoysticks();
                    }
                }
                pthread_mutex_unlock(&s_mu);
            }
            const size_t rest = used - (size_t)(end + 1 - line);
            memmove(line, end + 1, rest);
            used = rest;
            line[used] = 0;
        }
        if (used == sizeof line - 1) used = 0;
    }
}

__attribute__((constructor)) static void set_up(void) {
    const char* frame = getenv("PLAY_FRAME_MS");
    if (frame && atol(frame) > 0) {
        s_frame_ms = atol(frame);
        mod_register_frame_hook(slow_frame);
    }
    const char* fifo = getenv("PLAY_PAD");
    if (fifo && *fifo) {
        /* Read and write: the open does not wait for the test's end, and
         * the reads never see the end of the file. */
        const int fd = open(fifo, O_RDWR | O_CLOEXEC);
        pthread_t t;
        if (fd >= 0) {
            pthread_create(&t, NULL, read_commands, (void*)(intptr_t)fd);
            pthread_create(&t, NULL, keep_plugged, NULL);
        } else {
            fprintf(stderr, "play preload: cannot open %s: %s\n", fifo, strerror(errno));
        }
    }
    unsetenv("PLAY_FRAME_MS");
    unsetenv("PLAY_PAD");
    unsetenv("LD_PRELOAD");
}

// A program for the tests of the waiting rule: it moves in one way only
// (CPU time on its main thread, on another thread or in a child; output;
// a frame counter), stands still, or spins for ever.
//   patience_fake spin-main <cpu-s> <mark>    CPU time on the main thread, then the mark
//   patience_fake spin-thread <cpu-s> <mark>  the same on a second thread, the main one waiting
//   patience_fake spin-child <cpu-s> <mark>   the same in a child process, this one waiting
//   patience_fake spin-stray <cpu-s> <mark>   the same in a grandchild left in its group, this one ending first
//   patience_fake drip <lines> <ms>           a line of output every ms, asleep between
//   patience_fake frames <file> <count> <ms>  a frame counter in file, counted every ms, asleep between
//   patience_fake leader-first <cpu-s> <code> its main thread ends first; another spins, then ends it with code
//   patience_fake leave-writer <cpu-s>        ends at once, leaving a child of its own session with its output,
//                                             which spins, says so and ends
//   patience_fake still                       a line, then asleep for ever
//   patience_fake tick                        a line, then awake every 20 ms for a look and nothing else
//                                             (a few thousandths of a core, loaded or not), for ever
//   patience_fake spin                        CPU time for ever (up to a minute of it)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/patience.h"

namespace {

double cpu_of_thread() {
    struct rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

volatile unsigned long long sink;

void spin_for(double cpu_seconds) {
    const double until = cpu_of_thread() + cpu_seconds;
    while (cpu_of_thread() < until)
        for (int i = 0; i < 100000; ++i) sink = sink + unsigned(i);
}

void mark(const char* path) { std::ofstream(path) << "mark\n"; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "spin-main" && argc == 4) {
        spin_for(std::atof(argv[2]));
        mark(argv[3]);
    } else if (mode == "spin-thread" && argc == 4) {
        std::thread t([&] { spin_for(std::atof(argv[2])); });
        t.join();
        mark(argv[3]);
    } else if (mode == "spin-stray" && argc == 4) {
        // The child ends at once: its own child, still in this group, has no
        // parent below this process any more.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::fork() == 0) {
                spin_for(std::atof(argv[2]));
                mark(argv[3]);
            }
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
    } else if (mode == "spin-child" && argc == 4) {
        const pid_t child = ::fork();
        if (child == 0) {
            spin_for(std::atof(argv[2]));
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
        mark(argv[3]);
    } else if (mode == "drip" && argc == 4) {
        for (int i = 0; i < std::atoi(argv[2]); ++i) {
            std::printf("line %d\n", i + 1);
            psx_test::pause_for(std::chrono::milliseconds(std::atoi(argv[3])));
        }
    } else if (mode == "frames" && argc == 5) {
        for (int i = 1; i <= std::atoi(argv[3]); ++i) {
            std::ofstream(argv[2]) << i << "\n";
            psx_test::pause_for(std::chrono::milliseconds(std::atoi(argv[4])));
        }
    } else if (mode == "leader-first" && argc == 4) {
        // (The process is a zombie's leader with a thread that still runs:
        // it has not ended, and cannot be reaped yet.)
        static double cpu = std::atof(argv[2]);
        static int code = std::atoi(argv[3]);
        std::thread([] {
            spin_for(cpu);
            std::exit(code);
        }).detach();
        ::pthread_exit(nullptr);
    } else if (mode == "leave-writer" && argc == 3) {
        if (::fork() == 0) {
            ::setsid();
            spin_for(std::atof(argv[2]));
            std::printf("writer done\n");
            return 0;
        }
        std::printf("parent done\n");
    } else if (mode == "still") {
        std::printf("fake: standing still now\n");
        for (;;) ::pause();
    } else if (mode == "tick") {
        std::printf("fake: standing still now, awake every 20 ms to look\n");
        for (;;) {
            psx_test::pause_for(std::chrono::milliseconds(20));
            for (int i = 0; i < 5000; ++i) sink = sink + unsigned(i);  // a look: a few microseconds
        }
    } else if (mode == "spin") {
        std::printf("fake: spinning now\n");
        spin_for(60);
        return 3;
    } else {
        std::fprintf(stderr, "usage: patience_fake spin-main|spin-thread|spin-child|spin-stray|drip|frames|leader-first|leave-writer|still|tick|spin ...\n");
        return 2;
    }
    return 0;
}

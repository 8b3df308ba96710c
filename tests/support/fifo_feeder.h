// A FIFO standing where an input file is expected. A reader that opens it
// (which blocks until a writer comes) is fed `text` by a thread and then sees
// the end of the file (until the test asks whether it was opened), so code
// that wrongly opens it fails its test instead of hanging it; code that
// refuses non-regular files never opens it.
#pragma once
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "patience.h"

namespace psx_test {

class FifoFeeder {
public:
    FifoFeeder(const std::filesystem::path& path, std::string text) : path_(path), text_(std::move(text)) {
        made_ = ::mkfifo(path.c_str(), 0644) == 0;
        thread_ = std::thread([this] {
            // A reader that closes early must not end the test with SIGPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            while (!stop_) {
                // Without a reader this fails at once (ENXIO) instead of blocking.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {  // every opener is fed, however often it opens
                    ::fcntl(fd, F_SETFL, 0);
                    (void)!::write(fd, text_.data(), text_.size());
                    ::close(fd);
                    opened_ = true;
                }
                // (A look for an opener every few milliseconds, for as long
                // as the test runs the code.)
                pause_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~FifoFeeder() { join(); }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    bool made() const { return made_; }
    // Whether anything opened the FIFO for reading; ends the feeding. Call
    // it once the code under test has returned.
    bool opened() {
        join();
        return opened_;
    }

private:
    void join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::filesystem::path path_;
    std::string text_;
    bool made_ = false;
    std::atomic<bool> opened_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace psx_test

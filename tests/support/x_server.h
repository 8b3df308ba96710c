// An X server of a test's own (Xvfb on a display number it picks itself),
// for what the CTest server does not give: a server that resets whenever
// its last client leaves, as xvfb-run's and a bare X session's do, or a
// screen of another size. Ends with the object.
#pragma once
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/child_process.h"

namespace psx_test {

struct XServer {
    psx::ChildProcess server;
    std::string display;  // ":N", empty when the server did not start

    // screen: WIDTHxHEIGHTxDEPTH.
    explicit XServer(bool reset_when_alone, const std::string& screen = "1280x1024x24") {
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
        if (!reset_when_alone) argv.push_back("-noreset");
        psx::SpawnOptions o;
        o.capture_stdout = true;
        o.stdin_null = true;
        std::string error;
        if (!psx::spawn_process(argv, o, server, &error)) return;
        // The number comes once the server takes connections.
        std::string number;
        char c = 0;
        while (::read(server.stdout_fd, &c, 1) == 1 && c != '\n') number += c;
        if (!number.empty()) display = ":" + number;
    }
    ~XServer() {
        if (server.stdout_fd >= 0) ::close(server.stdout_fd);
        if (server.pid > 0) psx::kill_process_group(server);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
};

}  // namespace psx_test

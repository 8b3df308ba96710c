// One request to a running program's debug server, with the token it wrote
// in its state folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "program_runner.h"
#include "tests/support/loopback_client.h"

namespace host_test {

// The reply line; empty while the server has not written its token yet.
inline std::string ask_debug_server(const std::filesystem::path& state, const std::string& body) {
    const std::string token_file = read_text(state / "psx_debug_token.json");
    std::smatch m;
    static const std::regex port_and_token("\"port\":(\\d+),\"token\":\"([0-9a-f]+)\"");
    if (!std::regex_search(token_file, m, port_and_token))
        return std::string();
    return loopback::ask(std::stoi(m[1]), "{" + body + ",\"token\":\"" + m[2].str() + "\"}\n");
}

// One guest word through the server's mem_words, -1 when it did not answer;
// ask sends a request body and gives the reply.
template <class Ask>
int64_t debug_guest_word(const Ask& ask, uint32_t address) {
    char body[96];
    std::snprintf(body, sizeof body, R"("cmd":"mem_words","id":2,"addr":"%08X","count":1)", address);
    std::smatch m;
    const std::string reply = ask(body);
    static const std::regex word_pattern("\"words\":\\[\"0x([0-9A-Fa-f]{8})\"\\]");
    if (!std::regex_search(reply, m, word_pattern)) return -1;
    return int64_t(std::stoul(m[1].str(), nullptr, 16));
}

// Text without its blanks and line breaks (also as a JSON reply escapes
// them): the screen wraps a message where a blank was.
inline std::string unwrapped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 6, "\\u000A") == 0) {
            i += 5;
            continue;
        }
        if (text[i] != ' ' && text[i] != '\n') out += text[i];
    }
    return out;
}

}  // namespace host_test

// tests/runtime/jq.h: runs the host's jq over a JSON file, so that a test checks an export with
// the tool its readers use. A test that calls it needs jq on the host.
#pragma once
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct JqResult {
    int status;       // jq's exit status: 0 when the input parsed and the filter ran
    std::string out;  // jq's output and its messages, without the last line feed
};

// Runs jq -c filter over the file at path.
inline JqResult jq_file(const std::string &path, const std::string &filter) {
    const std::string command = "jq -c '" + filter + "' " + path + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> chunk{};
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) {
        out.append(chunk.data(), n);
    }
    const int status = pclose(p);
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

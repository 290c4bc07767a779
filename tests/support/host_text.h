// tests/support/host_text.h: the host side's text helpers of the booted tests: bytes in hex, and
// what a python3 script prints over a file the boot left (the air log).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

// Each byte of text as two upper-case hex digits.
inline std::string hex_of(const std::string &text) {
    std::string out;
    char b[3];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// What python3 prints (its error output included) when run with args (options, the script and
// its arguments).
inline std::string python3_output(const std::string &args) {
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    FILE *p = popen((python + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    if (p != nullptr) {
        pclose(p);
    }
    return out;
}

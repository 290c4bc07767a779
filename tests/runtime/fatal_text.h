// tests/runtime/fatal_text.h: what a death test expects of the fatal path in one process: it
// prints "fatal: code=0x<code> aux=0x<aux> " and ends the process with exit status 4.
#pragma once
#include <cstdio>
#include <string>

#include "platform/types.h"

constexpr int EXIT_FATAL = 4;  // BootEnd::FATAL

// The text the fatal path prints, as a death test's pattern.
inline std::string fatal_text(u32 code, u32 aux) {
    char text[64];
    std::snprintf(text, sizeof text, "fatal: code=0x%x aux=0x%x ", code, aux);
    return text;
}

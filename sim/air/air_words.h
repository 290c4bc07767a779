// sim/air/air_words.h: reading the words of a control line: a number (decimal, or hex after
// "0x"; no sign) and a word as a refusal shows it (short, whatever the peer sent).
#pragma once
#include <cstdlib>
#include <string>

#include "platform/types.h"

namespace sim::air {

inline bool air_number(const std::string &w, u64 *out) {
    if (w.empty() || w.size() > 18 || w[0] == '-' || w[0] == '+') {
        return false;
    }
    char *end = nullptr;
    const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    *out = std::strtoull(w.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == '\0';
}

inline std::string air_shown(const std::string &word) {
    constexpr size_t MAX = 24;
    return word.size() <= MAX ? word : word.substr(0, MAX) + "...";
}

}  // namespace sim::air

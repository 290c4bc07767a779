// tests/sim/air_command_fuzz.cpp: the air's control lines, as the control endpoint takes them
// from a TCP peer, on any text: each line is checked without running it; a refusal is one short
// line, and the read commands are told apart without a crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/air/air.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, eol - at);
        (void)sim::air::is_read_command(line);
        const std::string error = sim::air::check_command(line);
        if (error.find('\n') != std::string::npos || error.size() > 120) {
            __builtin_trap();
        }
        at = eol + 1;
    }
    return 0;
}

// tests/callctl/instr_synth_scan_fuzz.cpp: the synthesizer command's text scanner on any byte
// string (up to its first NUL, at most the console's 340 characters). Whatever it finds must fit
// its widths: a register of at most three decimal digits and a value of at most four hexadecimal
// ones.
#include <cstdint>
#include <cstring>

#include "callctl/instr_rf_tx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char text[341];
    const size_t n = size < 340 ? size : 340;
    std::memcpy(text, data, n);
    text[n] = '\0';
    unsigned reg = 0, value = 0;
    const int found = instr_synth_scan(text, &reg, &value);
    if (found < 0 || found > 2 || reg > 999 || value > 0xFFFF || (found < 2 && value != 0) ||
        (found == 0 && reg != 0)) {
        __builtin_trap();
    }
    return 0;
}

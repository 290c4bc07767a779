// tests/radio_hw/subaud_dcs_dump.cpp: the firmware's DCS codewords for the independent oracle
// (oracles/dcs_oracle.py): one line "<code> <codeword>" for every code 0 to 4095 (the code
// bits above bit 8 included, which the codeword ignores).
#include <cstdio>

#include "radio_hw/subaud.h"

int main() {
    for (u32 code = 0; code < 4096; ++code) {
        std::printf("%u %u\n", code, subaud_dcs_codeword(code));
    }
    return 0;
}

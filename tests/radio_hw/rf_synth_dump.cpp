// tests/radio_hw/rf_synth_dump.cpp: the synthesizer settings of the firmware for the frequencies
// read from standard input, for the independent oracle (oracles/rf_synth_oracle.py).
//
// The board in one process with database 0 closed (reference and synthesizer defaults) and a
// three-band plan put in place. First it prints the plan:
//   band <lower> <upper> <if_hz>
//   segment <upper> <high_side>
// then, for each input line "rx <f>" or "tx <f>":
//   <dir> <f> <lo> <n> <num> <den> <r> <reference> <offset> <ref_word> <nco_word> <high_side>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "radio_hw/rf_band.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_synth.h"
#include "runtime/identity.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

int main() {
    constexpr u32 MHz = 1'000'000;
    static const RfBandSpec bands[] = {
        {0, 136 * MHz, 174 * MHz, 0},    // 21.4 MHz IF
        {5, 380 * MHz, 470 * MHz, 0},    // 45.1 MHz IF
        {8, 764 * MHz, 870 * MHz, 0},    // 700/800 MHz
    };
    static const RfFreqSegment segments[] = {
        {300 * MHz, 0, 0, 1, 0},         // low-side
        {1000 * MHz, 1, 0, 2, 0},        // high-side
    };
    boot_ladder_up(BootRung::BOARD);
    db_init(true);
    board_set_product_code("VRXL4A0N");
    rf_band_table_install_for_tests(bands, 3, segments, 2);
    rf_ref_init();
    rf_synth_select_kind();

    for (u16 i = 0; i < rf_get_band_count(); ++i) {
        std::printf("band %u %u %u\n", rf_band_lower_edge(i), rf_band_upper_edge(i),
                    rf_band_if_hz(i));
    }
    for (const RfFreqSegment &s : segments) {
        std::printf("segment %u %u\n", s.upper, s.high_side);
    }

    char dir[8];
    unsigned f = 0;
    while (std::scanf("%7s %u", dir, &f) == 2) {
        const u32 is_tx = std::strcmp(dir, "tx") == 0 ? 1 : 0;
        RfFrontEndSetup s{};
        if (is_tx != 0) {
            rf_tx_tune(f, &s);
        } else {
            rf_rx_tune(f, &s);
        }
        const s32 offset = rf_ref_offset_of_part(&s.ref);
        const u32 reference = rf_ref_synth_freq(is_tx, rf_band_index(f), offset);
        std::printf("%s %u %u %u %u %u %u %u %d %u %u %u\n", dir, f, s.lo_hz, s.a.n, s.a.num,
                    s.a.den, u32{s.a.r}, reference, offset, s.ref.ref_word, u32{s.ref.nco_word},
                    u32{s.high_side});
    }
    std::fflush(stdout);
    // The process ends here: the models' teardown at exit is not this program's concern.
    std::_Exit(0);
}

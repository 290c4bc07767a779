// tests/features/sig1_rx_fuzz.cpp: the class-1 receive service and the symbol collector on any
// received symbol stream, in the PERS task (the service does not care which task runs it; the
// timers' messages go to a sink). The input's first byte gives the class data's options (bit 0
// the optional-entry passes, bit 1 partial results, bit 2 the flagged no-match, bit 3 group
// repeat), the second the receive template's length, then its entry types; every further byte is
// a symbol (its value modulo 23), except 0xFF (the end of a burst), 0xFE (the match timer) and
// 0xFD (the end of the window). Whatever arrives, the accumulation keeps within its 49 symbols,
// ends with 21, and the state stays one of the seven. Each burst (the symbols up to and with its
// end) runs as its own call in the PERS task, as the DSP's values reach it one message at a time:
// the reports a match sends the PERS task are taken between bursts, not all at the input's end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "features/signalling/sig1.h"
#include "features/signalling/sig1_rx.h"
#include "features/signalling/systab.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/services/pers_sinks.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
};

// The part of the input a call in the PERS task takes: [from, to).
struct Chunk {
    const uint8_t *data;
    size_t from;
    size_t to;
};

void check(void) {
    const Sig1RxView v = sig1_rx_view();
    if (v.accum_count > SIG1_RX_ACCUM || v.accum[v.accum_count] != 21 || v.state > 6) {
        std::abort();
    }
}

void set_up(void *payload) {
    Input in;
    std::memcpy(&in, payload, sizeof in);
    const uint8_t options = in.data[0];
    u32 n = in.data[1] % 64;
    if (n > in.size - 2) {
        n = static_cast<u32>(in.size - 2);
    }
    u32 types[64];
    for (u32 i = 0; i < n; ++i) {
        types[i] = in.data[2 + i] % 6;
    }
    sig1_rx_reset_for_tests();
    systab_set_table_network(1, 0);
    SystabClassRecord rec{};
    rec.class1.valid = 1;
    rec.class1.tone_ms = 100;
    rec.class1.gap_ms = 100;
    rec.class1.repeat_symbol = 14;
    rec.class1.group_symbol = 15;
    rec.class1.flag_d05 = options & 1u;
    rec.class1.flag_d07 = (options >> 1) & 1u;
    rec.class1.flag_d09 = (options >> 2) & 1u;
    rec.class1.option_a = (options & 8u) != 0 ? 0x80 : 0;
    sig1_apply_class_data(&rec);
    const Sig1IdList lists[2] = {{{1, 2, 3, 4, 5}, 5, 0, 1}, {{7, 18, 7}, 3, 0, 2}};
    sig1_id_lists_put_for_tests(lists, 2);
    (void)sig1_parse_rx_template(types, n);
    sig1_alloc_receive();
    (void)systab_collect_arm(options % 13);
}

void burst(void *payload) {
    Chunk c;
    std::memcpy(&c, payload, sizeof c);
    for (size_t i = c.from; i < c.to; ++i) {
        switch (c.data[i]) {
        case 0xFF: systab_reset_dsp(0); break;
        case 0xFE: sig1_match_now(); break;
        case 0xFD: sig1_end_window(); break;
        default: systab_on_dsp_value(static_cast<u16>(c.data[i] % 23)); break;
        }
        check();
    }
}

void tear_down(void *) {
    sig1_free_receive();
    (void)systab_collect_arm(0);
}

void in_pers(MsgCallFn fn, const void *arg, u32 length) {
    void *p = msg_alloc_call(TASK_PERS, fn, length);
    std::memcpy(p, arg, length);
    msg_post(TASK_PERS);
    kernel_run_until_blocked();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    pers_sinks::up_once();
    const Input in{data, size};
    in_pers(set_up, &in, sizeof in);
    u32 n = data[1] % 64;
    if (n > size - 2) {
        n = static_cast<u32>(size - 2);
    }
    for (size_t from = 2 + n; from < size;) {
        size_t to = from;
        while (to < size && data[to] < 0xFD) {
            ++to;
        }
        to = to < size ? to + 1 : to;  // with the burst's end
        const Chunk c{data, from, to};
        in_pers(burst, &c, sizeof c);
        from = to;
    }
    in_pers(tear_down, &in, sizeof in);
    // The board's reclaimer (IO_LO_HP's polling) does not run here: the deleted timers go now.
    tmr_reclaim_deleted();
    return 0;
}

// radio_hw/audio_route.cpp
#include "radio_hw/audio_route.h"

#include <cstring>

#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_audio.h"

namespace {

constexpr u32 C = AUDIO_SRC_CARRIED;

// The table in its stored order; the groups below address it by position.
constexpr u32 FINAL = 0, FINAL_N = 6;
constexpr u32 TX_TAIL = 6, TX_TAIL_N = 4;        // transmit elements 25 to 28
constexpr u32 TX_ALT = 10, TX_ALT_N = 5;         // transmit elements 20 to 24
constexpr u32 TX_MAIN = 15, TX_MAIN_N = 20;      // transmit elements 0 to 19
constexpr u32 COMMON = 35, COMMON_N = 11;
constexpr u32 SHARED = 46, SHARED_N = 7;         // receive elements 35 to 41
constexpr u32 RX_EXT = 53, RX_EXT_N = 2;
constexpr u32 RX_ALT = 55, RX_ALT_N = 8;         // receive elements 27 to 34
constexpr u32 RX_MAIN = 63, RX_MAIN_N = 27;      // receive elements 0 to 26
static_assert(RX_MAIN + RX_MAIN_N == AUDIO_ROUTE_ENTRIES);

constexpr AudioRouteEntry INITIAL[AUDIO_ROUTE_ENTRIES] = {
    // final
    {52, 13, 14, 0}, {53, 13, 14, 0}, {56, 14, 16, 1}, {56, 24, 16, 0}, {54, 16, 17, 1},
    {55, C, C, 1},
    // transmit tail (25 to 28)
    {73, 24, 47, 1}, {51, 47, C, 0}, {74, 47, 48, 1}, {75, 48, C, 1},
    // transmit alternate (20 to 24)
    {63, 24, 40, 1}, {51, 40, C, 0}, {64, 40, 41, 1}, {65, 41, 42, 1}, {66, 42, C, 1},
    // transmit main (0 to 19)
    {37, 24, 26, 0}, {32, C, 27, 0}, {33, C, 27, 0}, {34, C, 27, 0}, {35, C, 27, 0},
    {36, C, 27, 0}, {51, 27, C, 0}, {38, C, 28, 1}, {39, C, 29, 0}, {40, C, 29, 1},
    {41, C, 30, 1}, {42, C, 31, 1}, {43, C, 32, 1}, {44, C, C, 0}, {45, C, C, 0},
    {46, C, 33, 0}, {48, C, C, 0}, {47, C, 34, 1}, {49, C, 35, 1}, {50, C, C, 1},
    // common
    {26, 19, 20, 1}, {27, C, C, 1}, {28, C, 23, 1}, {27, C, C, 0}, {29, C, 24, 0},
    {30, C, 24, 1}, {51, C, C, 0}, {62, 24, C, 0}, {72, 24, C, 0}, {31, 24, 25, 0},
    {51, 25, C, 0},
    // shared (35 to 41)
    {0, 0, 1, 1}, {2, 1, C, 1}, {67, 1, 43, 1}, {68, 43, 44, 1}, {69, 44, 45, 1},
    {70, 45, 46, 1}, {71, C, C, 1},
    // receive extension
    {57, 1, 36, 1}, {58, 36, 37, 1},
    // receive alternate (27 to 34)
    {0, 0, 1, 1}, {2, 1, C, 1}, {1, 1, C, 1}, {57, 1, 36, 1}, {58, 36, 37, 1},
    {59, 37, 38, 1}, {60, 38, 39, 1}, {61, C, C, 1},
    // receive main (0 to 26)
    {0, 0, 1, 1}, {24, C, 11, 0}, {25, C, 1, 0}, {1, C, C, 1}, {2, C, C, 1},
    {3, C, C, 0}, {4, C, 2, 1}, {6, C, C, 0}, {5, C, 3, 1}, {7, C, 4, 1},
    {8, C, C, 0}, {9, C, C, 0}, {10, C, 5, 0}, {11, C, 6, 0}, {12, C, 6, 1},
    {13, C, 7, 1}, {14, C, 8, 1}, {16, C, C, 0}, {17, C, C, 0}, {18, C, C, 0},
    {19, C, C, 0}, {14, C, 8, 0}, {15, C, 9, 1}, {22, C, 10, 0}, {20, C, 12, 0},
    {21, C, 12, 0}, {23, C, 14, 0},
};

// Every entry's next source is what the DSP's function behind its sink puts out (none: keep).
constexpr bool table_matches_dsp_graph() {
    for (const AudioRouteEntry &e : INITIAL) {
        const u8 out = DSP_AUDIO_SINK_OUTPUT[e.sink];
        if (e.next_source == C ? out != DSP_AUDIO_NO_OUTPUT : out != e.next_source) {
            return false;
        }
    }
    return true;
}
static_assert(table_matches_dsp_graph());

struct Routes {
    AudioRouteEntry table[AUDIO_ROUTE_ENTRIES];
    AudioConnList staged;
    DspConnPair last_sent[DSP_CONN_PAIRS_MAX];
    u32 path_mode;
    u8 side_a;
    u8 side_b;
    u32 current_side;
    u8 bits38;
    u8 bits39;
    u8 output_select;
    u8 hold23;
    u8 tx1_taken;
    u8 ext_output;
    u32 output_type;
    u32 mode;
    u8 alt_latch;
    u8 test_route;         // the test routing is in force
    u32 saved_path_mode;   // the path mode it replaced
    KMutex lock;
    bool lock_ready;
};

// The table is in place before any task runs (the route lock comes with audio_routes_init).
constexpr Routes initial_routes() {
    Routes r{};
    for (u32 i = 0; i < AUDIO_ROUTE_ENTRIES; ++i) {
        r.table[i] = INITIAL[i];
    }
    r.output_type = 1;
    r.mode = 5;
    return r;
}

constinit Routes g = initial_routes();

void set_initial_state() {
    std::memcpy(g.table, INITIAL, sizeof g.table);
    std::memset(&g.staged, 0, sizeof g.staged);
    std::memset(g.last_sent, 0, sizeof g.last_sent);
    g.path_mode = 0;
    g.test_route = 0;
    g.saved_path_mode = 0;
    g.side_a = g.side_b = 0;
    g.current_side = AUDIO_SIDE_NONE;
    g.bits38 = g.bits39 = 0;
    g.output_select = g.hold23 = g.tx1_taken = g.ext_output = 0;
    g.output_type = 1;
    g.mode = 5;
    g.alt_latch = 0;
}

// Receive element e: main 0-26, alternate 27-34, shared 35-41.
u32 rx_index(u32 e) {
    if (e <= 26) {
        return RX_MAIN + e;
    }
    if (e <= 34) {
        return RX_ALT + (e - 27);
    }
    return SHARED + (e - 35);
}
// Transmit element e: main 0-19, alternate 20-24, tail 25-28.
u32 tx_index(u32 e) {
    if (e <= 19) {
        return TX_MAIN + e;
    }
    if (e <= 24) {
        return TX_ALT + (e - 20);
    }
    return TX_TAIL + (e - 25);
}

void rx(u32 e, u32 on) { audio_route_elem_set(e, on); }
void tx(u32 e, u32 on) { on ? audio_side_elem_set(e) : audio_side_elem_clear(e); }
void common(u32 entry, u32 on) { g.table[COMMON + entry].enabled = on ? 1 : 0; }
void final_entry(u32 entry, u32 on) { g.table[FINAL + entry].enabled = on ? 1 : 0; }
bool final_on(u32 entry) { return g.table[FINAL + entry].enabled != 0; }

void lock() {
    if (!g.lock_ready) {
        fatal(0, 0, SYS_HERE());  // audio_routes_init has not run
    }
    kmutex_lock(&g.lock);
}
void unlock() { kmutex_unlock(&g.lock); }

void send_states() {
    dsp_set_audio_state38(static_cast<u16>(audio_get_state38()));
    dsp_set_audio_state39(static_cast<u16>(audio_get_state39()));
}

void add_groups(u32 first, u32 n) { audio_conn_list_add_group(&g.table[first], n); }
void add_final() { add_groups(FINAL, FINAL_N); }

void check_path_mode() {
    if (g.path_mode > 3) {
        fatal(g.path_mode, 3, SYS_HERE());
    }
}

// The common entry of the stored output type: 0 entry 3, 1 entry 1, else none.
void type_entry(u32 on) {
    if (g.output_type == 0) {
        common(3, on);
    } else if (g.output_type == 1) {
        common(1, on);
    }
}

void release_tx1_when_held() {
    if (g.tx1_taken) {
        audio_side1_release();
    }
}

void exclusive_select(u32 element) {
    release_tx1_when_held();
    common(5, 0);
    tx(element, 1);
}
void exclusive_release(u32 element) {
    common(5, 1);
    tx(element, 0);
    if (g.ext_output) {
        audio_side1_take();
    }
}

}  // namespace

void audio_routes_init(void) {
    if (!g.lock_ready) {
        kmutex_init(&g.lock);
        g.lock_ready = true;
    }
    std::memset(g.last_sent, 0, sizeof g.last_sent);
}

// ---- building and sending --------------------------------------------------------------------

void audio_conn_list_clear(void) { std::memset(&g.staged, 0, sizeof g.staged); }

void audio_conn_list_add_group(const AudioRouteEntry *entries, u32 count) {
    if (count == 0) {
        return;
    }
    u32 carried = entries[0].source;
    for (u32 i = 0; i < count; ++i) {
        const AudioRouteEntry &e = entries[i];
        if (!e.enabled) {
            continue;
        }
        const u32 source = e.source == AUDIO_SRC_CARRIED ? carried : e.source;
        if (source == AUDIO_SRC_CARRIED || g.staged.count >= DSP_CONN_PAIRS_MAX) {
            fatal(source, g.staged.count, SYS_HERE());
        }
        g.staged.pairs[g.staged.count++] = {source, e.sink};
        if (e.next_source != AUDIO_SRC_CARRIED) {
            carried = e.next_source;
        }
    }
}

void audio_conn_add_common_group(void) { add_groups(COMMON, COMMON_N); }

void audio_conn_add_side_a_groups(void) {
    check_path_mode();
    switch (g.path_mode) {
    case 0: add_groups(RX_MAIN, RX_MAIN_N); break;
    case 1: add_groups(RX_ALT, RX_ALT_N); break;
    case 2: add_groups(RX_MAIN, RX_MAIN_N); add_groups(RX_EXT, RX_EXT_N); break;
    default: add_groups(SHARED, SHARED_N); add_groups(TX_TAIL, TX_TAIL_N); break;
    }
}

void audio_conn_add_side_b_groups(void) {
    check_path_mode();
    switch (g.path_mode) {
    case 0: add_groups(TX_MAIN, TX_MAIN_N); break;
    case 1:
    case 2: add_groups(TX_ALT, TX_ALT_N); break;
    default: add_groups(SHARED, SHARED_N); add_groups(TX_TAIL, TX_TAIL_N); break;
    }
}

void audio_conn_list_commit(void) {
    if (g.staged.count == 0 ||
        std::memcmp(g.staged.pairs, g.last_sent, sizeof g.last_sent) == 0) {
        return;
    }
    dsp_send_conn_list(g.staged.pairs, g.staged.count);
    std::memcpy(g.last_sent, g.staged.pairs, sizeof g.last_sent);
}

// ---- applying --------------------------------------------------------------------------------

void audio_apply_routes_a(void) {
    if (!g.side_a) {
        return;
    }
    lock();
    audio_conn_list_clear();
    if (audio_get_state39() == 1) {
        audio_conn_add_common_group();
    }
    audio_conn_add_side_a_groups();
    add_final();
    audio_conn_list_commit();
    unlock();
    send_states();
}

void audio_apply_routes_b(void) {
    if (!g.side_b) {
        return;
    }
    lock();
    audio_conn_list_clear();
    audio_conn_add_common_group();
    audio_conn_add_side_b_groups();
    if (audio_get_state38() == 1) {
        add_final();
    }
    audio_conn_list_commit();
    unlock();
    send_states();
}

void audio_apply_routes_full(void) {
    lock();
    dsp_send_cmd7();
    dsp_set_audio_state38(2);
    dsp_set_audio_state39(2);
    audio_conn_list_clear();
    if (audio_get_state39() == 1) {
        audio_conn_add_common_group();
    }
    switch (g.current_side) {
    case AUDIO_SIDE_NONE: break;
    case AUDIO_SIDE_A: audio_conn_add_side_a_groups(); break;
    case AUDIO_SIDE_B:
        if (audio_get_state39() == 0) {
            audio_conn_add_common_group();
        }
        audio_conn_add_side_b_groups();
        break;
    default: fatal(g.current_side, 2, SYS_HERE());
    }
    add_final();
    audio_conn_list_commit();
    unlock();
    send_states();
}

void audio_side_a_enable(void) {
    g.side_a = 1;
    audio_apply_routes_a();
    g.current_side = AUDIO_SIDE_A;
}

void audio_side_b_enable(void) {
    g.side_b = 1;
    audio_apply_routes_b();
    g.current_side = AUDIO_SIDE_B;
}

void audio_sides_disable(void) {
    g.side_a = 0;
    g.side_b = 0;
    g.current_side = AUDIO_SIDE_NONE;
}

void audio_set_path_mode(u32 mode) {
    lock();
    g.path_mode = mode;
    dsp_send_cmd36(static_cast<u16>(mode));
    unlock();
}

void audio_test_route_enter(void) {
    if (g.test_route != 0) {
        return;
    }
    g.test_route = 1;
    g.saved_path_mode = g.path_mode;
    audio_set_path_mode(AUDIO_PATH_MODE_TEST);
    audio_apply_routes_full();
}

void audio_test_route_leave(void) {
    if (g.test_route == 0) {
        return;
    }
    g.test_route = 0;
    audio_set_path_mode(g.saved_path_mode);
    audio_apply_routes_full();
}

u32 audio_test_route_active(void) { return g.test_route; }

u32 audio_get_state38(void) { return g.bits38 != 0 ? 1 : 0; }
u32 audio_get_state39(void) { return g.bits39 != 0 ? 1 : 0; }

void audio_state38_request(u32 bit) {
    if (bit <= 3) {
        g.bits38 = static_cast<u8>(g.bits38 | 1u << bit);
    }
}
void audio_state38_release(u32 bit) {
    if (bit <= 3) {
        g.bits38 = static_cast<u8>(g.bits38 & ~(1u << bit));
    }
}
void audio_state39_request(u32 bit) {
    if (bit <= 1) {
        g.bits39 = static_cast<u8>(g.bits39 | 1u << bit);
    }
}
void audio_state39_release(u32 bit) {
    if (bit <= 1) {
        g.bits39 = static_cast<u8>(g.bits39 & ~(1u << bit));
    }
}

// ---- switching -------------------------------------------------------------------------------

void audio_route_elem_set(u32 element, u32 on) {
    if (element < AUDIO_RX_ELEMENTS) {
        g.table[rx_index(element)].enabled = on ? 1 : 0;
    }
}
void audio_route_elem_on(u32 element) { audio_route_elem_set(element, 1); }
void audio_route_elem_off(u32 element) { audio_route_elem_set(element, 0); }

void audio_side_elem_set(u32 element) {
    if (element >= AUDIO_TX_ELEMENTS) {
        fatal(element, AUDIO_TX_ELEMENTS - 1, SYS_HERE());
    }
    g.table[tx_index(element)].enabled = 1;
}
void audio_side_elem_clear(u32 element) {
    if (element >= AUDIO_TX_ELEMENTS) {
        fatal(element, AUDIO_TX_ELEMENTS - 1, SYS_HERE());
    }
    g.table[tx_index(element)].enabled = 0;
}

void audio_route14_enable(void) { rx(14, 1); }
void audio_route14_disable(void) { rx(14, 0); }
void audio_route12_select(void) { rx(14, 0); rx(12, 1); }
void audio_route14_select(void) { rx(14, 1); rx(12, 0); }
void audio_route_11_12_select(void) { rx(14, 0); rx(12, 1); rx(11, 1); }
void audio_route_11_12_release(void) { rx(12, 0); rx(11, 0); rx(14, 1); }
void audio_route_10_12_13_select(void) { rx(14, 0); rx(12, 1); rx(10, 1); rx(13, 1); }
void audio_route_10_12_13_release(void) { rx(12, 0); rx(10, 0); rx(13, 0); rx(14, 1); }
void audio_route3_enable(void) { rx(3, 1); }
void audio_route3_disable(void) { rx(3, 0); }
void audio_route4_enable(void) { rx(4, 1); }
void audio_route4_disable(void) { rx(4, 0); }
void audio_route7_enable(void) { rx(7, 1); }
void audio_route7_disable(void) { rx(7, 0); }
void audio_route17_enable(void) { rx(17, 1); }
void audio_route17_disable(void) { rx(17, 0); }
void audio_route18_enable(void) { rx(18, 1); }
void audio_route18_disable(void) { rx(18, 0); }
void audio_route19_enable(void) { rx(19, 1); }
void audio_route19_disable(void) { rx(19, 0); }
void audio_route20_enable(void) { rx(20, 1); }
void audio_route20_disable(void) { rx(20, 0); }
void audio_route24_enable(void) { rx(24, 1); }
void audio_route24_disable(void) { rx(24, 0); }
void audio_route26_enable(void) { rx(26, 1); }
void audio_route26_disable(void) { rx(26, 0); }

void audio_side0_enable(void) { tx(0, 1); }
void audio_side0_disable(void) { tx(0, 0); }
void audio_side_8_14_15_select(void) { tx(14, 1); tx(15, 1); tx(9, 0); tx(8, 1); }
void audio_side_8_14_15_release(void) { tx(14, 0); tx(15, 0); tx(8, 0); tx(9, 1); }
void audio_side_8_13_15_select(void) { tx(13, 1); tx(15, 1); tx(9, 0); tx(8, 1); }
void audio_side_8_13_15_release(void) { tx(13, 0); tx(15, 0); tx(8, 0); tx(9, 1); }
void audio_side12_enable(void) { tx(12, 1); }
void audio_side12_disable(void) { tx(12, 0); }
void audio_side10_disable(void) { tx(10, 0); }

// ---- output element selection ----------------------------------------------------------------

void audio_set_output_select(u8 selector) { g.output_select = selector; }

void audio_route_sel_update(void) {
    if (g.output_select) {
        audio_route16_select();
    } else {
        audio_route21_select();
    }
}
void audio_route16_select(void) {
    rx(21, 0);
    rx(16, g.hold23 ? 0 : 1);
}
void audio_route21_select(void) {
    rx(16, 0);
    rx(21, g.hold23 ? 0 : 1);
}
void audio_route23_enable(void) {
    rx(23, 1);
    g.hold23 = 1;
    audio_route21_select();
}
void audio_route23_disable(void) {
    rx(23, 0);
    g.hold23 = 0;
    audio_route_sel_update();
}
void audio_route16_21_off(void) {
    rx(16, 0);
    rx(21, 0);
}

// ---- transmit elements 1 and 10, the external output -----------------------------------------

void audio_side1_take(void) {
    tx(1, 1);
    g.tx1_taken = 1;
    tx(10, 0);
}
void audio_route10_request(void) {
    if (!g.tx1_taken) {
        tx(10, 1);
    }
}
void audio_side1_release(void) {
    tx(1, 0);
    g.tx1_taken = 0;
    audio_route10_request();
}
void audio_route_sel_refresh(void) {
    if (g.output_select) {
        audio_route10_request();
    } else {
        audio_side10_disable();
    }
}
void audio_ext_route_on(void) {
    g.ext_output = 1;
    audio_side1_take();
}
void audio_ext_route_off(void) {
    audio_side1_release();
    g.ext_output = 0;
}

// ---- exclusive transmit inputs ---------------------------------------------------------------

void audio_side2_select(void) { exclusive_select(2); }
void audio_side2_release(void) { exclusive_release(2); }
void audio_side3_select(void) { exclusive_select(3); }
void audio_side3_release(void) { exclusive_release(3); }
void audio_side5_select(void) { exclusive_select(5); }
void audio_side5_release(void) { exclusive_release(5); }
void audio_side16_select(void) { exclusive_select(16); }
void audio_side16_release(void) { exclusive_release(16); }

void audio_side4_select(void) {
    switch (g.path_mode) {
    case 0:
        release_tx1_when_held();
        tx(4, 1);
        common(7, 0);
        common(8, 0);
        break;
    case 1:
        tx(4, 0);
        tx(20, 0);
        common(7, 1);
        break;
    case 3:
        tx(4, 0);
        tx(25, 0);
        common(8, 1);
        break;
    default:
        tx(4, 0);
        break;
    }
}

void audio_side4_release(void) {
    tx(4, 0);
    if (g.path_mode == 1) {
        tx(20, 1);
        common(7, 0);
    } else if (g.path_mode == 3) {
        tx(25, 1);
        common(8, 0);
    }
    if (g.ext_output) {
        audio_side1_take();
    }
}

// ---- audio mode ------------------------------------------------------------------------------

void audio_set_mode(u32 mode) {
    g.mode = mode;
    if (mode == 5) {
        return;
    }
    audio_state38_request(AUDIO_S38_MODE);
    if (mode == 4) {
        final_entry(1, 1);
        return;
    }
    switch (g.path_mode) {
    case 1:
        if (mode == 1 || mode == 3) {
            tx(21, 1);
        } else if (mode == 2) {
            common(9, 1);
            common(10, 1);
        }
        break;
    case 3:
        if (mode == 1 || mode == 3) {
            tx(26, 1);
            rx(41, 0);
        } else if (mode == 2) {
            common(9, 1);
            common(10, 1);
            rx(41, 0);
        }
        break;
    default:
        if (mode == 3) {
            common(6, 1);
        } else if (mode <= 2) {
            tx(6, 1);
        }
        break;
    }
}

void audio_clear_mode(void) {
    final_entry(1, 0);
    tx(6, 0);
    tx(21, 0);
    tx(26, 0);
    common(6, 0);
    common(9, 0);
    common(10, 0);
    rx(41, 1);
    audio_state38_release(AUDIO_S38_MODE);
    g.mode = 5;
    if (final_on(0)) {
        audio_vann_route_on();
    }
}

u32 audio_get_mode(void) { return g.mode; }

// ---- announcement insertion ------------------------------------------------------------------

void audio_vann_route_on(void) {
    final_entry(0, 1);
    audio_state38_request(AUDIO_S38_VANN);
}

void audio_vann_route_off(void) {
    final_entry(0, 0);
    audio_state38_release(AUDIO_S38_VANN);
    if (g.mode != 5) {
        audio_set_mode(g.mode);
    }
}

// ---- output type and the common entries ------------------------------------------------------

void audio_set_output_type(u32 type) {
    g.output_type = type;
    switch (type) {
    case 0: common(3, 1); common(1, 0); break;
    case 1: common(1, 1); common(3, 0); break;
    case 2: common(1, 0); common(3, 0); break;
    default: break;
    }
}
void audio_out_type_entry_on(void) { type_entry(1); }
void audio_out_type_entry_off(void) { type_entry(0); }
void audio_common_monitor_on(void) {
    common(0, 1);
    common(2, 1);
    common(5, 1);
    type_entry(1);
    common(4, 0);
}
void audio_common_monitor_off(void) {
    common(0, 0);
    common(2, 0);
    common(5, 0);
    type_entry(0);
    common(4, 1);
}
void audio_common2_set(u32 on) { common(2, on); }

// ---- alternate final routing -----------------------------------------------------------------

namespace {
void final_alt_switch(u32 type_on) {
    final_entry(3, 1);
    final_entry(4, 1);
    final_entry(2, 0);
    common(0, 1);
    type_entry(type_on);
    audio_state38_request(AUDIO_S38_ALT_FINAL);
    audio_state39_request(AUDIO_S39_ALT_FINAL);
    audio_apply_routes_full();
}
}  // namespace

void audio_final_alt_enter(u32 a) {
    if (a > 1) {
        fatal(a, 1, SYS_HERE());
    }
    dsp_send_cmd145(a == 0 ? 19 : 0);
    final_alt_switch(0);
}
void audio_final_alt_enter_keep(void) { final_alt_switch(1); }
void audio_final_alt_leave(void) {
    final_entry(2, 1);
    final_entry(4, 1);
    final_entry(3, 0);
    type_entry(1);
    audio_state38_release(AUDIO_S38_ALT_FINAL);
    audio_state39_release(AUDIO_S39_ALT_FINAL);
    audio_apply_routes_full();
}
void audio_final_alt_enter_latched(void) {
    audio_final_alt_enter(0);
    g.alt_latch = 1;
}
void audio_final_alt_leave_latched(void) {
    audio_final_alt_leave();
    g.alt_latch = 0;
}
u32 audio_final_alt_active(void) { return g.alt_latch && final_on(3) ? 1 : 0; }

// ---- switch and re-apply ---------------------------------------------------------------------

void audio_route14_set(u32 on) {
    rx(14, on);
    audio_apply_routes_a();
}
void audio_route23_on_apply(void) {
    audio_route23_enable();
    audio_apply_routes_a();
}
void audio_route23_off_apply(void) {
    audio_route23_disable();
    audio_apply_routes_a();
}
void audio_ext_suspend(void) {
    audio_ext_route_off();
    audio_apply_routes_b();
}
void audio_ext_resume(void) {
    audio_ext_route_on();
    audio_apply_routes_b();
}
void audio_route10_set(u32 on) { on ? audio_route10_request() : audio_side10_disable(); }
void audio_side0_set(u32 on) { tx(0, on); }
void audio_set_path_24(u32 on) { rx(24, on); }
void audio_route25_set(u32 on) { rx(25, on); }

// ---- tests -----------------------------------------------------------------------------------

const AudioRouteEntry *audio_route_table(void) { return g.table; }
const AudioConnList *audio_conn_list_staged(void) { return &g.staged; }
void audio_routes_reset_for_test(void) {
    set_initial_state();
    g.lock_ready = false;  // the next audio_routes_init makes the lock in the kernel now running
}

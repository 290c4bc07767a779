// location/disp_test.cpp
#include "location/disp_test.h"

#include <cstring>

#include "board/display.h"
#include "callctl/cp_task.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kDisplayType = 1;
constexpr u32 kDriverFrameBytes = 1024;

struct DispTest {
    u8 *buffer;
    u32 width;
    u32 height;
    u32 pages;
    Timer *timer;
    u32 phase;
};
DispTest g_test;

void ensure_buffer() {
    if (g_test.buffer != nullptr) {
        return;
    }
    u8 block[DISPLAY_GEOMETRY_BYTES];
    display_geometry(block);
    u32 words[5];
    std::memcpy(words, block, sizeof words);
    if (words[4] != kDisplayType) {
        fatal(words[4], kDisplayType, SYS_HERE());
    }
    g_test.width = words[0];
    g_test.height = words[1];
    g_test.pages = (g_test.height + 7) / 8;
    const u32 size = g_test.width * g_test.pages;
    // The driver always takes a whole frame; the buffer is at least that long.
    g_test.buffer = static_cast<u8 *>(mem_calloc(1, size > kDriverFrameBytes ? size
                                                                             : kDriverFrameBytes));
}

u32 size() { return g_test.width * g_test.pages; }

void write_out() { board_display_call(g_test.buffer); }

void fill_pair(u8 even, u8 odd) {
    for (u32 j = 0; j < size(); ++j) {
        g_test.buffer[j] = (j % 2) == 0 ? even : odd;
    }
}

void draw_phase() {
    const u32 w = g_test.width;
    for (u32 j = 0; j < size(); ++j) {
        const u32 r = j / w;
        const u32 on = ((r / 2) % 2) ^ (((j % w + g_test.phase) / 16) % 2);
        g_test.buffer[j] = on == 0 ? 0xFF : 0x00;
    }
    g_test.phase = (g_test.phase + 1) % 32;
}

void animate_expired(void) { msg_post_call(TASK_PERS, disp_test_animate_step); }

void stop_animation() {
    if (g_test.timer != nullptr) {
        tmr_delete(&g_test.timer);
    }
}

// The frame and the two diagonals.
void draw_frame_and_diagonals() {
    const u32 w = g_test.width;
    const u32 h = g_test.height;
    u8 *b = g_test.buffer;
    std::memset(b, 0, size());
    for (u32 i = 0; i < w; ++i) {
        b[i] = 0x01;
        b[(g_test.pages - 1) * w + i] = static_cast<u8>(1u << ((h - 1) % 8));
    }
    for (u32 page = 0; page < g_test.pages; ++page) {
        b[page * w] = 0xFF;
        b[page * w + w - 1] = 0xFF;
    }
    const u32 step = (h * 1000 - 1000) / (w - 1);
    for (u32 i = 0; i < w; ++i) {
        const u32 e = i * step + 500;
        const u32 page = e / 8000;
        const u8 bit = static_cast<u8>(1u << ((e / 1000) % 8));
        b[page * w + i] |= bit;
        // The mirrored line ends at the last column (w - 1 - i), inside the same page.
        b[page * w + (w - 1 - i)] |= bit;
    }
}

}  // namespace

void disp_test_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        evlog_record(DISP_TEST_EVLOG_CONSOLE_RECORD, __builtin_return_address(0), 0, 0);
        return;
    }
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) < 1 ||
        cmdarg_int_in_range(arg, 0, 0, 11) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (!display_started()) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    stop_animation();
    ensure_buffer();
    switch (cmdarg_int_get(arg, 0)) {
    case 0:
    case 2: fill_pair(0x00, 0x00); break;
    case 1:
        g_test.phase = 0;
        g_test.timer = tmr_create_callback(animate_expired);
        tmr_start_periodic(g_test.timer, DISP_TEST_ANIMATE_MS);
        draw_phase();
        break;
    case 3: fill_pair(0xFF, 0xFF); break;
    case 4: fill_pair(0xFF, 0x00); break;
    case 5: fill_pair(0x00, 0xFF); break;
    case 6: fill_pair(0x55, 0x55); break;
    case 7: fill_pair(0xAA, 0xAA); break;
    case 8: fill_pair(0x55, 0xAA); break;
    case 9: fill_pair(0xAA, 0x55); break;
    case 10: draw_frame_and_diagonals(); break;
    default: msg_send_byte(TASK_CP, CP_MSG_NODE_QUERY, 0); break;
    }
    write_out();
    reply->body.code = CMDARG_STATUS_DONE;
}

void disp_test_animate_step(void *) {
    if (g_test.timer == nullptr || g_test.buffer == nullptr) {
        return;  // stopped after the expiry was posted
    }
    draw_phase();
    write_out();
}

const u8 *disp_test_buffer(u32 *width, u32 *height) {
    if (width != nullptr) {
        *width = g_test.width;
    }
    if (height != nullptr) {
        *height = g_test.height;
    }
    return g_test.buffer;
}

void disp_test_reset_for_tests(void) {
    stop_animation();
    if (g_test.buffer != nullptr) {
        mem_free(g_test.buffer);
    }
    g_test = DispTest{};
}

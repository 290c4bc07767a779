// location/disp_test.h: the display test patterns of the console (console 52 and the system
// command of the same handler): the front display filled with patterns that show every pixel,
// written straight to the display driver past the user interface.
//
// Calls: disp_test_console in the task that runs console commands; the animation's steps in the
// PERS task.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

struct ConsoleCommandMessage;

// One integer 0..11 (else result 3): stops any animation, fills the buffer by the pattern and
// writes it to the display; result 0.
void disp_test_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// The animation's next checkerboard phase, drawn and written (PERS task, every 100 ms).
void disp_test_animate_step(void *unused);

constexpr u32 DISP_TEST_ANIMATE_MS = 100;
constexpr u32 DISP_TEST_TABLE_A_ID = 252;
constexpr u32 DISP_TEST_TABLE_B_ID = 28;

// The frame buffer as last written (w × pages bytes), its width and height; null before use.
const u8 *disp_test_buffer(u32 *width, u32 *height);

// Event lines (aux1, aux2).
enum : s32 {
    DISP_TEST_EVLOG_CONSOLE_RECORD = 4631,  // the handler without a command or reply record (0, 0)
};

// For tests: no buffer, no animation.
void disp_test_reset_for_tests(void);

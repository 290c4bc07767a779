// lines/ioline_services.cpp
#include "lines/ioline_services.h"

#include "lines/ioline_func.h"

// Function 24 (select a channel) is handled when a line carries it: the channel comes from the
// line, and the radio services do not restore their home selection.
u32 ioline_check_line24(void) {
    u16 p1 = 0;
    u32 line = 0;
    return ioline_find_function(24, &p1, &line);
}

namespace {
u8 g_output_mode;       // the user toggle: 1 pressed, 0 released
u8 g_output_value;      // its byte is not 0
u8 g_output_latched;    // the toggle output is in use
}  // namespace

// The user toggle's press and release (0x2C3D, 0x2C3E) and its mark (0x2C3F): the lines keep
// the mode and the mark.
void ioline_set_output_mode(u32 flag, u32 value) {
    g_output_mode = flag != 0 ? 1 : 0;
    g_output_value = value != 0 ? 1 : 0;
}
void ioline_latch_flag(void) { g_output_latched = 1; }
u8 ioline_output_mode(void) { return g_output_mode; }
u8 ioline_output_mode_value(void) { return g_output_value; }
u8 ioline_latch_flag_set(void) { return g_output_latched; }

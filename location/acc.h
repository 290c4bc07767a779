// location/acc.h: the accessory sense record: five sense bytes (0 or 1) describing what is
// attached to the radio's accessory connections, each with one change callback.
//
// Byte 0 is the first sensed line and byte 3 the second (both set through the IO_HI task by the
// board's line handlers; byte 3 also switches the detect line's monitoring); bytes 1 and 2 are
// accessories 1 and 2, decided from the identification voltage (analogue channel 4) and the
// detect line (logical line 4); byte 4 is set by nothing.
//
// Calls: acc_init and acc_poll in the IO_LO_HP task; acc_post_line0 and acc_post_line3 from the
// front-panel status interrupt's deferred part (they only post); acc_get and acc_set_callback
// from any task; callbacks run after the record's mutex is released.
#pragma once
#include "platform/types.h"

struct ConsoleCommandMessage;

constexpr u32 ACC_BYTES = 5;
constexpr u32 ACC_DETECT_LINE = 4;
constexpr u32 ACC_VOLTAGE_CHANNEL = 4;
constexpr u8 ACC_DETECT_DEBOUNCE_MS = 25;
constexpr u16 ACC_NONE_MAX_MV = 629;
constexpr u16 ACC_1_LOW_MV = 630;
constexpr u16 ACC_1_HIGH_MV = 1307;
constexpr u16 ACC_2_LOW_MV = 1310;
constexpr u16 ACC_2_HIGH_MV = 1922;
constexpr u32 ACC_MISMATCH_LIMIT = 10;
constexpr u32 ACC_EXPANDER_PORT = 2;

enum : u32 {
    ACC_MODE_IDLE = 0,
    ACC_MODE_LINE_AND_VOLTAGE = 1,
    ACC_MODE_VOLTAGE = 2,
};

using AccCallback = void (*)(u32 value);

void acc_init(void);
void acc_poll(void);
// A byte 0..4; a larger index records an event and gives 0.
u32 acc_get(u32 index);
// Installs the byte's callback (null removes it) and returns its present value; a larger index
// records an event and gives 0.
u32 acc_set_callback(u32 index, AccCallback callback);
void acc_post_line0(u32 value);
void acc_post_line3(u32 value);
// Bit 0 or 1 of port-expander port 2 := value; the bit's old state. A larger bit records an
// event and gives 0.
u32 acc_set_output(u32 bit, u32 value);
// Console 805: one integer 0..4 answers that byte; two integers (bit 0..1, value 0..1) drive an
// output bit.
void acc_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
constexpr u32 ACC_CONSOLE_TABLE_B_ID = 238;

u32 acc_mode(void);

// Event lines (aux1, aux2).
enum : s32 {
    ACC_EVLOG_OUTPUT_BIT = 69,     // acc_set_output with a bit above 1 (bit, 0)
    ACC_EVLOG_MONITOR = 195,       // the detect line could not be monitored (result, 0)
    ACC_EVLOG_GET_INDEX = 468,     // acc_get with an index above 4 (index, 0)
    ACC_EVLOG_REGISTER_INDEX = 490,  // acc_set_callback likewise (index, 0)
    ACC_EVLOG_CONSOLE_RECORD = 4641,  // the console handler without its records (0, 0)
};

// For tests: the record as before acc_init.
void acc_reset_for_tests(void);

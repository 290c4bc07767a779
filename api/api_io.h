// api/api_io.h: the I/O group: io/v0, the general-purpose lines of the accessory and option
// connectors. GET lists the line names (all, or with type= the inputs or the outputs only) or,
// with pin=, gives one line's state; PUT drives an output line active and DELETE inactive (both
// addressed with pin=). An observer registered with pin= hears that line's state after every
// counted line change of the radio.
//
// The 14 lines have fixed names and system line ids (AUX_GPI1..AUX_GPIO7 22..28, IOP_GPIO1..7
// 29..35); their direction comes from configuration record 0x137 (fields 0x13700 line id and
// 0x13702 direction: 1 input, 2 output) when the group is created.
//
// Calls: PERS task (11); api_io_line_changed from any task (it only posts to the PERS task).
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"

constexpr u32 API_IO_PINS = 14;
constexpr u32 API_IO_RECORD = 0x137;
constexpr u32 API_IO_FIELD_LINE = 0x13700;
constexpr u32 API_IO_FIELD_DIRECTION = 0x13702;
constexpr u32 API_IO_FIELD_COUNT = 0x137FF;
enum : u32 { API_IO_INPUT = 1, API_IO_OUTPUT = 2 };

enum : s32 {
    API_EVLOG_IO_ENCODE = 14140,  // a body could not be encoded (which, sizing run)
    API_EVLOG_IO_NOTIFY = 14141,  // the observers could not be told (result)
};

// api_io_create (api_groups.h), called by api_start, creates io/v0, registers the line-change
// listener and reads the directions; a second call is fatal.
int api_io_handler(CoapMessage *request, CoapMessage *response);
int api_io_observe(CoapObserver *observer, CoapMessage *notification);
void api_io_line_changed(void);
// The PERS side of a line change: the observers are told.
void api_io_notify(void);

// The system line id of a pin name (length bytes, not terminated; equal length required), 0 when
// none. The name is outside input.
u32 api_io_line_of(const u8 *name, u32 length);
// A pin's configured direction (0 not configured), by table index.
u32 api_io_direction_at(u32 index);

// For tests: the group as at power-on.
void api_io_test_reset(void);

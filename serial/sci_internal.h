// serial/sci_internal.h: the serial command interface's module state shared by its frame layer
// and its transparent mode (PERS task only).
#pragma once
#include "platform/types.h"
#include "runtime/timer.h"
#include "serial/sci_frame.h"

struct SciModule {
    SciPortContext *context;
    u32 started;
    u32 port_index;  // the port table's index of the handle at open
    SciOps ops;
    // The receive notification.
    u16 threshold;
    u16 wait;
    // The escape machine of transparent mode.
    u32 escape_state;
    u16 escape_count;
    u16 guard_ms;
    Timer *guard_timer;
    u32 mode_word;
    u16 held;  // bytes held in the shared buffer
    SciBlockCounters counters;
    Timer *start_timer;
};
SciModule &sci_module(void);

// The shared serial data buffer (the message service's, or the interface's own without it).
u8 *sci_shared_buffer(void);
// Arms the port's receive notification with the current threshold and wait value.
void sci_arm_rx(SciPortContext *context);
// Applies the command-mode (0) or transparent-mode (1) port configuration.
void sci_apply_port_config(SciPortContext *context, u32 transparent);
// Transparent mode's reception (the transparent flag set).
void sci_receive_transparent(SciPortContext *context);
// The guard timer stopped and the machine forgotten (at close).
void sci_transparent_reset(void);
// Entering transparent mode with the escape character given.
void sci_enter_transparent_with(SciPortContext *context, u8 escape);

// A heap message of length bytes and kind 0x7E with the sender's node bytes at 8..11, and its
// sending (taken) to a task.
u8 *sci_request(u32 length);
void sci_send_request(u32 task, MessageId id, u8 *message);

// The command modules' own parts (serial/sci_cmd.h's files).
void sci_query_radio_event(SciPortContext *context, const TaskMessage *message);
void sci_query_test_reset(void);
void sci_ext_test_reset(void);

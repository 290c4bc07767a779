// location/locrep_repeat.h: repeated location reports: once the message store starts them, N
// reports (configuration 0x14504, 10 when unreadable) go at a fixed period (0x14503 x 5 s; 0 keeps
// the procedure off); every report PDU sent meanwhile carries the header bit 0x08. A failed report
// is tried again at the next period; an emergency at the start stops the procedure.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 LOCREP_FIELD_REPEAT_PERIOD = 0x14503;
constexpr u32 LOCREP_FIELD_REPEAT_COUNT = 0x14504;
constexpr u32 LOCREP_REPEAT_KIND = 5;

enum : u32 {
    LOCREP_REPEAT_IDLE = 0,
    LOCREP_REPEAT_SENDING = 3,
    LOCREP_REPEAT_WAITING = 4,
    LOCREP_REPEAT_FINISHED = 6,
};

void locrep_repeat_init(void);
void locrep_repeat_start(void);
void locrep_repeat_reset(void);
u8 locrep_repeat_active(void);

struct LocrepRepeatView {
    u32 state;
    u32 count;
    u32 reports;
    u32 period_ms;
};
LocrepRepeatView locrep_repeat_view(void);
// For tests: the procedure idle with N reports at a period (the configuration is not read), its
// reports started by sender instead of the report jobs.
using LocrepRepeatSender = u8 (*)(void (*done)(u32 success));
void locrep_repeat_set_for_tests(u32 reports, u32 period_ms, LocrepRepeatSender sender);
void locrep_repeat_reset_for_tests(void);

// serial/sci_report.h: progress reports of the serial command interface, as other components send
// them.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// Sends an SCI 'p' frame: event character, item, value.
void sci_send_progress_report(u8 event, u32 item, u32 value);

// An over-the-air programming progress report: progress code and SUFI.
struct SciOtapProgress {
    u32 code;
    u32 sufi;
};
constexpr u8 SCI_EVENT_OTAP_PROGRESS = 0x35;
// Posts the record to the PERS task, which sends it as a progress report with event character
// 0x35 while the serial command interface is active.
void sci_post_otap_progress(const SciOtapProgress *record);

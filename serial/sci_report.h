// serial/sci_report.h: progress reports of the serial command interface, as other components send
// them.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// Sends an SCI 'p' frame: event character, item, value.
void sci_send_progress_report(u8 event, u32 item, u32 value);

// serial/sci_report.cpp
#include "serial/sci_report.h"

// MINIMAL BODY until serial/ is built: no command interface is open to carry the report.
void sci_send_progress_report(u8 event, u32 item, u32 value) {
    (void)event;
    (void)item;
    (void)value;
}

// ui/screens/scr_dialog_others.cpp: screens the home screen opens whose owners are not built yet.
#include "ui/screens/scr_dialogs.h"

#include "ui/screens/scr_window.h"

// MINIMAL BODY until the message alert popup is built: no alert waits.
void alert_retry_pending(void) {}
// MINIMAL BODY until the radio information screens are built: screen 153 opens without its report.
void scr_info153_open(PwWindow *window, const TaskMessage *) { scr_open_local(window, 153, 0); }

// ui/screens/scr_dialog_others.cpp: screens the home screen opens whose owners are not built yet.
#include "ui/screens/scr_dialogs.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_window.h"

// MINIMAL BODY until the radio information screens are built: screen 153 opens without its report.
void scr_info153_open(PwWindow *window, const TaskMessage *) { scr_open_local(window, 153, 0); }
// MINIMAL BODY until the key-text dialogs are built: the radio's key text is not shown.
void scr_key_text_display(u32, u32, const char *) {}
// MINIMAL BODY until the key-text dialogs are built: the key's state is not shown.
void scr_key_display(u32, u8, u8, u8, const char *) {}

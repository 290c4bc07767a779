// ui/screens/scr_pw_hooks.cpp: the hooks the window library reports and draws through.
#include "hooks/evlog.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"

// MINIMAL BODY until the screen manager is built: the library's diagnostic print is discarded.
void pw_print_sink(const char *, ...) {}

// MINIMAL BODY until the screen manager is built: the failure is recorded.
void pw_report_error(void) { evlog_record(PW_EVLOG_REPORT_ERROR, __builtin_return_address(0), 0, 0); }

// MINIMAL BODY until the framebuffer pixel drivers are built: the operations stay empty.
void pw_bitmap_ops_install(void) {}

// serial/sdi.cpp
#include "serial/sdi.h"

namespace {
u32 g_active;
SdiReportView g_view;
}  // namespace

// MINIMAL BODY until the serial data interface is built: never active unless a test makes it so;
// a unit report is kept for tests and sent nowhere.
u32 sdi_is_active(void) { return g_active; }
void sdi_post_uzc_report(const UzcReport *report) {
    ++g_view.reports;
    g_view.last = *report;
}
void sdi_set_active_for_tests(u32 active) { g_active = active; }
SdiReportView &sdi_report_view(void) { return g_view; }

// services/sreq_dmode.cpp
#include "services/sreq_dmode.h"

#include "services/home_sel.h"
#include "services/sreq_change.h"

namespace {
SreqDataModeView g{};
void clear(void) {
    g = SreqDataModeView{};
    g.channel = 0xFFFF;
    g.member = 0xFFFF;
}
}  // namespace

// The data mode's scan selection (a member of its trunked list) becomes the selected entry, as a
// move of the scan on a trunked list makes it: the system's active selection, the home notice
// and the network hooks follow it. An entry the configuration does not hold changes nothing.
void sreq_post_selection(u16 channel, u32 priority_class, u8 flag, u8 fixed) {
    ++g.selections;
    g.channel = channel;
    g.priority_class = priority_class;
    g.flag = flag;
    g.fixed = fixed;
    if (sreq_entry_configured(channel)) {
        sreq_set_selected_entry(channel);
    }
}

// The data mode's other notices need nothing of the manager: it holds no state for the data
// mode's records beyond the selection above (the data mode keeps its own), so each is only noted
// for the view; no record is trunked of its own.
void sreq_clear_selection(void) { ++g.cleared; }
void sreq_note_member(u16 member) { g.member = member; }
void sreq_scan_marker_clear(void) {}
void sreq_scan_continue(void) {}
void sreq_data_mode_active(u16, u16) { ++g.active; }
void sreq_data_mode_failed(u16, u32 reason) {
    ++g.failed;
    g.failure = reason;
}
void sreq_data_mode_left(u16, u32) { ++g.left; }
void sreq_report_data_reason(u32, u32 reason, u8, u8) { g.reason = reason; }
u32 sreq_record_is_trunked(u16) { return 0; }

SreqDataModeView sreq_dmode_view(void) { return g; }
void sreq_dmode_reset_for_tests(void) { clear(); }

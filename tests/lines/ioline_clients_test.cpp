// tests/lines/ioline_clients_test.cpp: the line module's client table: a field left null stands
// for an absent client (skipped, or answering as an idle radio), a registered one is called, and a
// later registration replaces the whole table.
#include <gtest/gtest.h>

#include "lines/ioline_clients.h"

namespace {

u32 g_refresh_kind = 0;
bool inhibited(void) { return true; }
void refresh(u32 kind) { g_refresh_kind = kind; }
u16 browsed(void) { return 7; }

TEST(IolineClients, NullFieldsStandForAbsentClientsAndALaterTableReplacesTheFirst) {
    ioline_set_client_ops({.inhibit_active = inhibited, .request_status_refresh = refresh});
    const IolineClientOps &c = ioline_clients();
    EXPECT_TRUE(c.inhibit_active());
    c.request_status_refresh(2);
    EXPECT_EQ(g_refresh_kind, 2u);
    // The absent ones answer as an idle radio and take calls without effect.
    EXPECT_FALSE(c.inhibit_permanent());
    EXPECT_FALSE(c.start_mode_is_1_or_2());
    EXPECT_FALSE(c.state_test());
    EXPECT_EQ(c.personality(), 0u);
    EXPECT_EQ(c.browsed_item(), 0xFFFF);
    c.post_user_request(1, 6, 1, 0, 0xFFFF, 0);
    c.post_ui_event(0, 0, 0, 0);
    c.post_input_event(1, 2);
    c.output_driven(1, 26);
    c.register_output_cb_a(nullptr);
    c.register_output_cb_b(nullptr);
    c.post_gate_client(nullptr);
    c.input_mask_update(0, 0, 0);
    c.progress_report(0x26, 1, 1);
    c.report_alert();
    c.input_hook(41, 1, 0, 0);

    ioline_set_client_ops({.browsed_item = browsed});
    EXPECT_FALSE(ioline_clients().inhibit_active()) << "the first table's client is gone";
    EXPECT_EQ(ioline_clients().browsed_item(), 7);
}

}  // namespace

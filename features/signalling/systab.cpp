// features/signalling/systab.cpp
#include "features/signalling/systab.h"

// MINIMAL BODY until the channel-mode switch is built: the mode is kept, nothing else is done.
namespace {
u32 g_current = SYSTAB_MODE_IDLE;
u32 g_previous = SYSTAB_MODE_IDLE;
}  // namespace
void systab_set_channel_mode(u32 mode) {
    g_previous = g_current;
    g_current = mode;
}
u32 systab_get_channel_mode(void) { return g_current; }
u32 systab_get_previous_mode(void) { return g_previous; }
u32 systab_set_mode_idle(void) {
    systab_set_channel_mode(SYSTAB_MODE_IDLE);
    return SYSTAB_MODE_IDLE;
}
void systab_init_idle(void) { systab_set_mode_idle(); }
void systab_set_table_network(u8, u16) {}
u8 systab_get_table_network(u16 *network) {
    if (network != nullptr) {
        *network = 0xFFFF;
    }
    return 0;
}
u32 systab_table_is_seq_net(void) { return 0; }
u32 systab_class_for_network(u16) { return SYSTAB_MODE_NONE; }
void systab_apply_class_data(const SystabClassRecord *) {}
void systab_leave_channel_mode(void) {}
void systab_enter_channel_mode(u16) {}
void systab_scan_hold(u32) {}
u16 systab_read_net_word_d(u16) { return 0; }
u8 systab_read_net_flag_a(u16) { return 0; }
u16 systab_read_net_word_b(u16) { return 0; }
u8 systab_read_net_flag(u16) { return 0; }
u16 systab_read_net_word_c(u16) { return 0; }
void systab_hook_channel_applied(void) {}
void systab_hook_participants(void) {}
void systab_hook_audio_start(void) {}
void systab_hook_audio_stop(void) {}
void systab_hook_audio_stopped(void) {}
void systab_hook_channel_op(void) {}
void systab_route_tx_request(const TaskMessage *) {}
void systab_post_fixed_request(const TaskMessage *) {}
void systab_start_collect_msg(const TaskMessage *) {}
void systab_post_collect_callback(void (*)(void)) {}
void systab_set_ops(const SystabOps *) {}

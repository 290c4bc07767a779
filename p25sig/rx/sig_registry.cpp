// p25sig/rx/sig_registry.cpp
#include "p25sig/rx/sig_msg.h"

// MINIMAL BODY until the signalling registry is built: handles are handed out, nothing is kept
// and nothing is dispatched.
namespace {
u16 g_users;
}  // namespace

u16 sig_alloc_user(void) { return ++g_users; }
void sig_free_user(u16) {}
u32 sig_enable_user(u16 handle) { return handle != 0 ? 1 : 0; }
u32 sig_disable_user(u16 handle) { return handle != 0 ? 1 : 0; }
u32 sig_set_user_state(u16 handle, u32) { return handle != 0 ? 1 : 0; }
u32 sig_register_handler(SigHandler, u32, u16) { return 0; }
u32 sig_register_filtered(SigHandler, u32, u16, SigAddressFilter) { return 0; }
u32 sig_unregister_handler(u32, u16) { return 0; }
void sig_post_message(const SignallingMessage *) {}
void sig_dispatch_message(const SignallingMessage *) {}
void sig_set_own_id(u32) {}
void sig_set_own_address(u32, u16, u32) {}
void sig_set_muted(u8) {}
bool sig_address_is_own(u32, u16, u32) { return false; }
void sig_wait_next(u32, SigWaitHook) {}
void sig_map_reason(u8, u32 *result_code, u32 *result_class) {
    *result_code = 5;
    *result_class = 1;
}
void sig_registry_reset_for_tests(void) { g_users = 0; }
bool sig_registry_exists(void) { return g_users != 0; }

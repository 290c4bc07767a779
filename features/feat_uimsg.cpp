// features/feat_uimsg.cpp
#include "features/feat_uimsg.h"

// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_post_channel_status([[maybe_unused]] u16 channel, [[maybe_unused]] u32 state,
                              [[maybe_unused]] u32 flags, [[maybe_unused]] u32 word,
                              [[maybe_unused]] u8 byte29, [[maybe_unused]] u8 byte28,
                              [[maybe_unused]] u8 force) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
u8 feat_chan_flag13() { return 0; }
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_post_channel_names([[maybe_unused]] const FeatChannelNames *names,
                             [[maybe_unused]] u8 force) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_set_link_value_source([[maybe_unused]] FeatLinkValueFn fn) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
u8 feat_service_class_of([[maybe_unused]] u32 type) { return 0; }
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_src_state_post([[maybe_unused]] const FeatSrcState *record) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_src_state_apply([[maybe_unused]] const FeatSrcState *record) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
u16 feat_src_state([[maybe_unused]] u32 index) { return 0; }
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_profile_answer([[maybe_unused]] const FeatProfileEntry *table, [[maybe_unused]] u32 count,
                         [[maybe_unused]] u32 key, [[maybe_unused]] u8 node_byte,
                         [[maybe_unused]] u8 force) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_profile_dispatch([[maybe_unused]] const TaskMessage *request,
                           [[maybe_unused]] const FeatProfileEntry *table,
                           [[maybe_unused]] u32 count) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c3d_to([[maybe_unused]] u8 node, [[maybe_unused]] u8 sub, [[maybe_unused]] u8 a,
                        [[maybe_unused]] u32 result) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c3f([[maybe_unused]] u8 a, [[maybe_unused]] u8 b,
                     [[maybe_unused]] const u8 *block) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c40([[maybe_unused]] const FeatProfileEntry *table, [[maybe_unused]] u32 n) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c42([[maybe_unused]] u32 a, [[maybe_unused]] u16 b,
                     [[maybe_unused]] const u8 *block1, [[maybe_unused]] const u8 *block2,
                     [[maybe_unused]] const u8 *block3, [[maybe_unused]] u8 c,
                     [[maybe_unused]] u32 d, [[maybe_unused]] u8 e) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c47_to([[maybe_unused]] u32 a, [[maybe_unused]] u8 flag,
                        [[maybe_unused]] const u8 *data, [[maybe_unused]] u32 length,
                        [[maybe_unused]] u32 b, [[maybe_unused]] u8 node, [[maybe_unused]] u8 sub,
                        [[maybe_unused]] const char *text, [[maybe_unused]] u16 c,
                        [[maybe_unused]] u8 d) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c48_to([[maybe_unused]] u32 code, [[maybe_unused]] u8 node,
                        [[maybe_unused]] u8 sub) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c48_head4([[maybe_unused]] u32 code) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c4b([[maybe_unused]] u32 value) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c4c_to([[maybe_unused]] u16 a, [[maybe_unused]] u8 node, [[maybe_unused]] u8 sub,
                        [[maybe_unused]] u32 b, [[maybe_unused]] u32 c, [[maybe_unused]] u8 d) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c7b_to([[maybe_unused]] u8 node, [[maybe_unused]] u8 sub,
                        [[maybe_unused]] u16 value) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c7f_to([[maybe_unused]] u8 node, [[maybe_unused]] u8 sub,
                        [[maybe_unused]] const u8 *record, [[maybe_unused]] u8 channel_flag,
                        [[maybe_unused]] u8 zone_mark, [[maybe_unused]] u16 number,
                        [[maybe_unused]] u8 talk_mark, [[maybe_unused]] u8 talk,
                        [[maybe_unused]] u8 byte159, [[maybe_unused]] u8 byte160) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c80_to([[maybe_unused]] u8 node, [[maybe_unused]] u8 sub, [[maybe_unused]] u32 a,
                        [[maybe_unused]] u32 b, [[maybe_unused]] u8 c, [[maybe_unused]] u32 d) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c81_to([[maybe_unused]] u8 node, [[maybe_unused]] u8 sub,
                        [[maybe_unused]] const u8 *record, [[maybe_unused]] u8 kind,
                        [[maybe_unused]] u8 byte13) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c82([[maybe_unused]] u32 a, [[maybe_unused]] u32 b,
                     [[maybe_unused]] const u8 *block, [[maybe_unused]] u16 c,
                     [[maybe_unused]] u32 state, [[maybe_unused]] u8 d, [[maybe_unused]] u16 e,
                     [[maybe_unused]] u32 f, [[maybe_unused]] u8 g, [[maybe_unused]] u8 h,
                     [[maybe_unused]] const char *text, [[maybe_unused]] u16 i) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c83([[maybe_unused]] u32 a, [[maybe_unused]] u32 b, [[maybe_unused]] u8 c,
                     [[maybe_unused]] u16 d, [[maybe_unused]] const char *text,
                     [[maybe_unused]] u16 e, [[maybe_unused]] u8 f, [[maybe_unused]] u8 g,
                     [[maybe_unused]] u8 h, [[maybe_unused]] u8 i) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1c86([[maybe_unused]] u32 a, [[maybe_unused]] u32 b) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void uimsg_send_1cc0_to([[maybe_unused]] u8 node, [[maybe_unused]] u8 sub, [[maybe_unused]] u8 a,
                        [[maybe_unused]] u32 b) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_batt_status_install() {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_batt_status_post([[maybe_unused]] const FeatBatteryRecord *record) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_batt_status_build([[maybe_unused]] const FeatBatteryRecord *record) {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_batt_status_enable() {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_batt_status_flush() {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_hexbuf_clear() {}
// MINIMAL BODY until the UI message builders are built: nothing is sent.
u8 feat_hexbuf_append([[maybe_unused]] const char *text) { return 0; }
// MINIMAL BODY until the UI message builders are built: nothing is sent.
u32 feat_hexbuf_data([[maybe_unused]] const u8 **data) { return 0; }
// MINIMAL BODY until the UI message builders are built: nothing is sent.
void feat_hexcmd_parse([[maybe_unused]] FeatHexCmdFn callback, [[maybe_unused]] u32 a,
                       [[maybe_unused]] u32 b, [[maybe_unused]] const char *text) {}

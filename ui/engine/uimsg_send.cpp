// ui/engine/uimsg_send.cpp
#include "ui/engine/uimsg_send.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_dialogs.h"
#include "ui/engine/uimsg_head.h"

namespace {

// Call-end event codes of call event kinds 1 and 7: 1, 3, 4, 5, 9, 10, 12, 13, 14 and 19 to 31.
constexpr u32 CALL_END_CODES = 0xFFF8763A;

struct CallLock {
    u8 free = 1;
    u32 owner = UIMSG_CALL_LOCK_NO_OWNER;
    UiCallLockReleaseHook release_hook = nullptr;
};
CallLock g_lock;
UiClientHooks g_hooks{};
UiCallLockEndFn g_call_end = nullptr;

template <u32 N>
void address_to(UiMessageBuf<N> &m, u8 node, u8 sub) {
    m.address(node, sub, board_local_platform(), board_local_sub_id());
}

template <u32 N>
void address_own(UiMessageBuf<N> &m) {
    address_to(m, board_local_platform(), board_local_sub_id());
}

template <u32 N>
void post(const UiMessageBuf<N> &m) {
    msg_send_copy(TASK_PERS, m.msg());
}

template <u32 N>
void put_record(UiMessageBuf<N> &m, u32 offset, const u8 *record, u32 size) {
    if (record != nullptr) {
        m.put_bytes(offset, record, size);
    }
}

void call_event_to(const UiCallEvent *record, u8 node, u8 sub, u8 flag, u32 value) {
    UiMessageBuf<UIMSG_CALL_EVENT_BYTES> m(UIMSG_CALL_EVENT);
    address_to(m, node, sub);
    if (record != nullptr) {
        m.put32(12, record->kind);
        m.put32(16, record->code);
        m.put32(20, record->value);
    }
    m.put32(24, value);
    m.put8(28, flag);
    post(m);
}

bool is_call_end(const UiCallEvent *record) {
    if (record == nullptr || (record->kind != 1 && record->kind != 7) || record->code > 31) {
        return false;
    }
    return ((CALL_END_CODES >> record->code) & 1U) != 0;
}

void call_request_to(const u8 *request, u8 node, u8 sub) {
    UiMessageBuf<UIMSG_CALL_REQUEST_BYTES> m(UIMSG_CALL_REQUEST);
    address_to(m, node, sub);
    put_record(m, 12, request, UIMSG_CALL_REQUEST_RECORD_BYTES);
    m.put8(888, 1);
    post(m);
}

// A text field of a fixed size: whole UTF-8 characters, terminated; its length byte before it.
template <u32 N>
void put_text(UiMessageBuf<N> &m, u32 length_offset, u32 text_offset, u32 size, const char *text) {
    if (text == nullptr) {
        return;
    }
    char field[64] = {};
    const u32 length = str_utf8_lcpy(field, text, size);
    m.put8(length_offset, static_cast<u8>(length));
    m.put_bytes(text_offset, field, size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Senders.

void uimsg_send_call_event_to(const UiCallEvent *record, u8 node, u8 sub, u8 flag, u32 value) {
    call_event_to(record, node, sub, flag, value);
}

void uimsg_send_call_event(const UiCallEvent *record, u8 flag, u32 value) {
    call_event_to(record, board_local_platform(), board_local_sub_id(), flag, value);
}

void uimsg_report_call_event_to(const UiCallEvent *record, u8 node, u8 sub, u8 flag, u32 value) {
    call_event_to(record, node, sub, flag, value);
    if (is_call_end(record)) {
        uimsg_call_lock_release(node, sub, flag);
    }
}

void uimsg_report_call_event(const UiCallEvent *record, u8 flag, u32 value) {
    uimsg_report_call_event_to(record, board_local_platform(), board_local_sub_id(), flag, value);
}

void uimsg_send_1c11_to(u8 node, u8 sub, u32 a, u32 b, u16 c, u16 d) {
    UiMessageBuf<24> m(UIMSG_1C11);
    address_to(m, node, sub);
    m.put32(12, a);
    m.put32(16, b);
    m.put16(20, c);
    m.put16(22, d);
    post(m);
}

void uimsg_send_1c12_to(u8 node, u8 sub, u16 v) {
    UiMessageBuf<28> m(UIMSG_1C12);
    address_to(m, node, sub);
    m.put32(12, 2);
    m.put16(16, v);
    m.put32(20, 4);
    m.put32(24, 3);
    post(m);
}

void uimsg_send_call_request_to(const u8 *request, u8 node, u8 sub) {
    call_request_to(request, node, sub);
}

void uimsg_send_call_request(const u8 *request) {
    call_request_to(request, board_local_platform(), board_local_sub_id());
}

void uimsg_send_1c14_to(u8 node, u8 sub, u8 v) {
    UiMessageBuf<16> m(UIMSG_CALL_LOCK_STATE);
    address_to(m, node, sub);
    m.put8(12, v);
    post(m);
}

void uimsg_send_1c17_to(u8 node, u8 sub, u32 a, u32 b, u32 c) {
    UiMessageBuf<24> m(UIMSG_1C17);
    address_to(m, node, sub);
    m.put32(12, a);
    m.put32(16, b);
    m.put32(20, c);
    post(m);
}

void uimsg_send_channel_display(u32 a0, u32 a1, u32 a2, u16 a3, u32 a4, u32 a5, const u8 *record6,
                                u8 a7, u8 a8, u32 a9, u32 a10, u32 a11, const char *text12,
                                const char *text13, u8 a14, u8 a15, u8 a16, u16 a17, u8 a18,
                                u32 a19) {
    UiMessageBuf<UIMSG_CHANNEL_DISPLAY_BYTES> m(UIMSG_CHANNEL_DISPLAY);
    address_own(m);
    m.put32(12, a0);
    m.put32(16, a1);
    m.put32(20, a2);
    m.put16(24, a3);
    m.put32(28, a4);
    m.put32(32, a5);
    put_record(m, 36, record6, UIMSG_RECORD140_BYTES);
    m.put8(176, a7);
    m.put8(177, a8);
    m.put32(180, a9);
    m.put32(184, a10);
    m.put32(188, a11);
    put_text(m, 192, 193, 4, text12);
    put_text(m, 197, 198, 32, text13);
    m.put8(230, a14);
    m.put8(231, a15);
    m.put8(232, a16);
    m.put16(234, a17);
    m.put8(236, a18);
    m.put32(240, a19);
    post(m);
}

void uimsg_send_1c1c_to(u8 node, u8 sub, const u8 *record) {
    UiMessageBuf<152> m(UIMSG_1C1C);
    address_to(m, node, sub);
    put_record(m, 12, record, UIMSG_RECORD140_BYTES);
    post(m);
}

void uimsg_send_1c1d_to(u8 v, u8 node, u8 sub) {
    UiMessageBuf<16> m(UIMSG_1C1D);
    address_to(m, node, sub);
    m.put8(12, v);
    post(m);
}

void uimsg_send_1c20_to(u32 a0, u8 a1, u8 a2, const u8 *r3, const u8 *r4, const u8 *r5, u32 a6,
                        u8 a7, u8 a8, u8 a9, u32 a10, u16 a11) {
    UiMessageBuf<UIMSG_1C20_BYTES> m(UIMSG_1C20);
    address_to(m, a8, a9);
    m.put32(16, a0);
    put_record(m, 20, r3, UIMSG_RECORD140_BYTES);
    put_record(m, 160, r4, UIMSG_RECORD260_BYTES);
    put_record(m, 420, r5, UIMSG_RECORD140_BYTES);
    m.put8(560, a1);
    m.put8(561, a2);
    m.put32(564, a6);
    m.put8(568, a7);
    m.put32(572, a10);
    m.put16(576, a11);
    post(m);
}

void uimsg_send_1c21(const u8 *record, u8 a, u8 b) {
    UiMessageBuf<156> m(UIMSG_1C21);
    address_own(m);
    m.put8(12, a);
    m.put8(13, b);
    put_record(m, 16, record, UIMSG_RECORD140_BYTES);
    post(m);
}

void uimsg_send_1c23_to(u8 node, u8 sub) {
    UiMessageBuf<12> m(UIMSG_1C23);
    address_to(m, node, sub);
    post(m);
}

void uimsg_send_1c25(u8 v) {
    constexpr u8 SUB = 2;
    UiMessageBuf<16> m(UIMSG_1C25);
    m.address(board_local_platform(), SUB, board_local_platform(), SUB);
    m.put8(12, v);
    post(m);
}

void uimsg_send_1c29_to(u8 node, u8 sub, u16 a2, u8 a3, u32 a4, u8 a5, u8 a6, u16 a7, u8 a8,
                        u8 a9, u32 a10, u8 a11) {
    UiMessageBuf<36> m(UIMSG_1C29);
    address_to(m, node, sub);
    m.put16(12, a2);
    m.put8(15, a3);
    m.put32(16, a4);
    m.put8(20, a5);
    m.put8(21, a6);
    m.put16(22, a7);
    m.put8(24, a8);
    m.put8(25, a9);
    m.put32(28, a10);
    m.put8(32, a11);
    post(m);
}

void uimsg_send_1c2a(void) {
    UiMessageBuf<12> m(UIMSG_1C2A);
    address_own(m);
    post(m);
}

u8 uimsg_map_config_code(u16 code) {
    switch (code) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 6;
    default: return 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Client hooks.

void uimsg_set_client_hooks(const UiClientHooks *hooks) {
    KSchedGuard guard;
    g_hooks = hooks != nullptr ? *hooks : UiClientHooks{};
}

u8 uimsg_invoke_client_hook(void *arg, u32 which) {
    if (which > 2) {
        return 0;
    }
    UiClientHook hook;
    {
        KSchedGuard guard;
        hook = g_hooks.hook[which];
    }
    if (hook == nullptr) {
        return 0;
    }
    if (which == 1) {
        const u8 held = uimsg_call_lock_held();
        hook(arg);
        return held;
    }
    hook(arg);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The UI call lock. Every read and change of its fields is one critical section under the
// scheduler lock: the PERS and CP tasks claim and release it.

u8 uimsg_call_lock_held(void) {
    KSchedGuard guard;
    return g_lock.free == 0 ? 1 : 0;
}

u8 uimsg_call_lock_is_owner(u32 id, u8 *reason) {
    *reason = 0;
    KSchedGuard guard;
    return g_lock.free == 0 && g_lock.owner == id ? 1 : 0;
}

u8 uimsg_call_lock_claim(u32 id, u8 *reason) {
    *reason = 0;
    KSchedGuard guard;
    if (g_lock.free == 0) {
        return g_lock.owner == id ? 1 : 0;
    }
    g_lock.free = 0;
    g_lock.owner = id;
    return 1;
}

void uimsg_set_release_hook(UiCallLockReleaseHook hook) {
    KSchedGuard guard;
    g_lock.release_hook = hook;
}

void uimsg_call_lock_release(u8 node, u8 sub, u8 flag) {
    if (flag != 0) {
        fatal(flag, node, SYS_HERE());
    }
    UiCallLockReleaseHook hook;
    UiCallLockEndFn end;
    {
        KSchedGuard guard;
        g_lock.owner = UIMSG_CALL_LOCK_NO_OWNER;
        g_lock.free = 1;
        hook = g_lock.release_hook;
        g_lock.release_hook = nullptr;
        end = g_call_end;
    }
    // Outside the lock: the hook and the mailbox may wait.
    if (hook != nullptr) {
        hook(node);
    }
    uimsg_send_1c14_to(node, sub, 0);
    if (end != nullptr) {
        end(14);
    }
}

void uimsg_set_call_end_handler(UiCallLockEndFn handler) {
    KSchedGuard guard;
    g_call_end = handler;
}

namespace {
UiCallSink g_call_sink{};
}  // namespace

void uimsg_set_call_sink(const UiCallSink *ops) {
    KSchedGuard guard;
    g_call_sink = ops != nullptr ? *ops : UiCallSink{};
}

UiCallSink uimsg_call_sink(void) {
    KSchedGuard guard;
    return g_call_sink;
}

void uimsg_call_lock_reset(void) {
    KSchedGuard guard;
    g_lock = CallLock{};
}

void uimsg_send_call_action(u32 action, u8 reference) {
    UiMessageBuf<20> m(0x1C15);
    m.address(board_local_platform(), 0, board_local_platform(), 0);
    m.put32(12, action);
    m.put16(16, 0);
    m.put8(18, reference);
    post(m);
}

void uimsg_send_1c5b(u32 a0, u32 a1, u8 a2) {
    UiMessageBuf<24> m(0x1C5B);
    address_own(m);
    m.put32(12, a0);
    m.put32(16, a1);
    m.put8(20, a2);
    post(m);
}

void uimsg_send_activity_notice(u32 value) {
    UiMessageBuf<16> m(0x1C04);
    address_own(m);
    m.put32(12, value);
    post(m);
}

namespace {

template <u32 N>
void form_l(UiMessageBuf<N> &m) {
    m.address(board_local_platform(), 0, board_local_platform(), 0);
}

struct Requests {
    alignas(8) u8 last_1c71[28];
    u8 refresh_flag = 1;
};
Requests g_req{};

}  // namespace

void uimsg_send_1ca9(u8 node, u16 a1, u32 a2) {
    UiMessageBuf<20> m(0x1CA9);
    address_to(m, node, 0);
    m.put16(12, a1);
    m.put32(16, a2);
    post(m);
}

void uimsg_send_1c16(u32 a0, u16 a1, u8 a2, u32 a3, u8 a4, u8 a5) {
    UiMessageBuf<28> m(0x1C16);
    form_l(m);
    m.put16(12, a1);
    m.put8(14, a5);
    m.put32(16, a0);
    m.put32(20, a3);
    m.put8(24, a2);
    m.put8(25, a4);
    post(m);
}

void uimsg_send_1c16_pair(u16 a0, u8 on, u8 a2, u32 a3, u8 a4) {
    if (on != 0) {
        uimsg_send_1c16(1, a0, a2, a3, a4, 0);
    } else {
        uimsg_send_1c16(2, a0, a2, 4, a4, 0xFF);
    }
    msg_send_byte(TASK_UIMMI_ENGINE, 0x805A, 0);
}

void uimsg_send_1c24(u16 a0, u8 a1) {
    UiMessageBuf<16> m(0x1C24);
    address_own(m);
    m.put16(12, a0);
    m.put8(14, a1);
    post(m);
}

void uimsg_send_1c27(u16 a0, u32 a1, u32 a2, u16 a3, u32 a4, u8 a5) {
    UiMessageBuf<32> m(0x1C27);
    address_own(m);
    m.put32(12, a4);
    m.put32(16, a2);
    m.put16(20, a3);
    m.put16(22, a0);
    m.put32(24, a1);
    m.put8(28, a5);
    post(m);
}

void uimsg_send_1c19(u32 a0, u32 a1, u16 a2) {
    UiMessageBuf<24> m(0x1C19);
    form_l(m);
    m.put32(12, a0);
    m.put32(16, a1);
    m.put16(20, a2);
    post(m);
}

void uimsg_send_1c7e_to(u8 node, u16 a1, u16 a2, u32 a3) {
    UiMessageBuf<20> m(0x1C7E);
    address_to(m, node, 0);
    m.put32(12, a3);
    m.put16(16, a1);
    m.put16(18, a2);
    post(m);
}

void uimsg_send_1d41(u32 a0) {
    UiMessageBuf<20> m(0x1D41);
    address_own(m);
    m.put32(12, a0);
    post(m);
}

void uimsg_send_1ce7(u32 a0, u32 a1) {
    UiMessageBuf<20> m(0x1CE7);
    address_own(m);
    m.put32(12, a0);
    m.put32(16, a1);
    post(m);
}

void uimsg_send_1d4a(const char *text, u8 flag) {
    UiMessageBuf<uimsg_1d4a::BYTES> m(uimsg_1d4a::ID);
    address_own(m);
    u8 bytes[uimsg_1d4a::TEXT_BYTES] = {};
    const u32 n = text != nullptr ? str_utf8_copy(bytes, text, static_cast<u32>(std::strlen(text)),
                                                  sizeof bytes)
                                  : 0;
    m.put8(uimsg_1d4a::FLAG, flag);
    m.put8(uimsg_1d4a::LENGTH, static_cast<u8>(n));
    m.put_bytes(uimsg_1d4a::TEXT, bytes, sizeof bytes);
    post(m);
}

void uimsg_send_1c43(u16 a0, u8 a1, u8 a2, u32 a3, u32 a4) {
    UiMessageBuf<28> m(0x1C43);
    address_own(m);
    m.put32(12, a4);
    m.put8(16, a2);
    m.put32(20, a3);
    m.put8(24, a1);
    m.put16(26, a0);
    post(m);
}

void uimsg_send_1c88(u32 a0) {
    UiMessageBuf<16> m(0x1C88);
    form_l(m);
    m.put32(12, a0);
    post(m);
}

void uimsg_send_1c59(u32 a0) {
    UiMessageBuf<16> m(0x1C59);
    address_own(m);
    m.put32(12, a0);
    post(m);
}

void uimsg_send_1d60(u8 a0) {
    UiMessageBuf<24> m(0x1D60);
    form_l(m);
    m.put32(16, 0);
    m.put8(20, a0);
    post(m);
}

void uimsg_send_1c78(u16 a0, u8 a1, u32 a2) {
    UiMessageBuf<24> m(0x1C78);
    form_l(m);
    m.put16(12, a0);
    m.put32(16, a2);
    m.put8(20, a1);
    post(m);
}

void uimsg_send_1d21(u32 a0) {
    UiMessageBuf<20> m(0x1D21);
    form_l(m);
    m.put32(12, a0);
    post(m);
}

void uimsg_send_1c71(u32 a0, u32 a1, u8 a2, u8 a3) {
    UiMessageBuf<28> m(0x1C71);
    form_l(m);
    m.put32(12, a0);
    m.put8(16, a2);
    m.put32(20, a1);
    m.put8(24, a3);
    m.put8(25, 0);
    const u8 *last = g_req.last_1c71;
    const bool same = std::memcmp(last + 12, m.b + 12, 4) == 0 && last[16] == m.b[16] &&
                      std::memcmp(last + 20, m.b + 20, 4) == 0 && last[24] == m.b[24] &&
                      last[25] == m.b[25];
    if (same) {
        return;
    }
    std::memcpy(g_req.last_1c71, m.b, sizeof g_req.last_1c71);
    post(m);
}

void uimsg_send_1c71_reset(void) { std::memset(g_req.last_1c71, 0, sizeof g_req.last_1c71); }

void uimsg_send_1c73(u32 a0, u8 a1) {
    UiMessageBuf<20> m(0x1C73);
    form_l(m);
    m.put32(12, a0);
    m.put8(16, a1);
    post(m);
}

void uimsg_send_1c66(u8 a0) {
    UiMessageBuf<16> m(0x1C66);
    form_l(m);
    m.put32(12, a0);
    post(m);
}

void uimsg_send_1c67(u32 a0) {
    UiMessageBuf<16> m(0x1C67);
    form_l(m);
    m.put32(12, a0);
    post(m);
}

void uimsg_send_1cd1(u32 a0, u16 a1) {
    UiMessageBuf<20> m(0x1CD1);
    address_own(m);
    m.put32(12, a0);
    m.put16(16, a1);
    post(m);
}

u8 ui_query_stub_a(void) { return 0; }
u8 ui_query_stub_b(void) { return 0; }

u8 ui_refresh_flag(void) { return g_req.refresh_flag; }

void ui_set_refresh_flag(u8 value) {
    if (value == g_req.refresh_flag) {
        return;
    }
    g_req.refresh_flag = value;
    msg_send_byte(TASK_UIMMI_ENGINE, 0x805A, 0);
}

namespace {
void send_power_word(MessageId id, u32 value) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(id, UIMSG_POWER_BYTES, own, board_local_sub_id(), own,
                                    board_local_sub_id());
    uimsg_put32(reinterpret_cast<u8 *>(m) + 12, value);
    msg_send(TASK_PERS, id, m);
}
}  // namespace

void uimsg_send_powerdown_request(u32 value) { send_power_word(UIMSG_POWERDOWN_REQUEST, value); }
void uimsg_send_powerstate(u32 value) { send_power_word(UIMSG_POWERSTATE, value); }

// services/pers_state.cpp
#include "services/pers_state.h"

#include <cstring>

#include "board/hal.h"
#include "callctl/cp_dsp_rx.h"
#include "lines/ioline_func.h"
#include "lines/ioline_variant.h"
#include "board/platform_table.h"
#include "features/feat_inhibit.h"
#include "features/feat_pers.h"
#include "features/feat_power.h"
#include "features/signalling/systab.h"
#include "instrumentation/instr_audtest.h"
#include "instrumentation/smlog.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/wdog.h"
#include "services/keys.h"
#include "services/pers_ports.h"
#include "services/pers_task.h"
#include "services/pers_task_handlers.h"
#include "services/rsvc_rssi.h"
#include "sockets/hostlink_netif.h"
#include "ui/engine/uimsg_send.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 PERS_CLASS_UNEVALUATED = 8;
constexpr u32 PERS_CLASS_P25 = 5;
constexpr u32 PERS_STATE_WORKING = 7;
constexpr u32 PERS_DB_CONFIG = 1;
constexpr u32 PERS_HAL_INPUT_RUN = 27;
constexpr u32 PERS_DSP_FAULT = 1u << 0;
constexpr u32 PERS_DSP_RUNNING = 1u << 2;
constexpr u32 PERS_DSP_OPTION = 1u << 3;
constexpr u32 PERS_FIELD_INHIBIT_START = 0x012213;   // u16
constexpr u32 PERS_FIELD_PING_REPLY = 0x01EC08;      // byte
constexpr u32 PERS_RECORD_DSP_OPTION = 0x01E5FF;     // record 0xE5 of database 1
constexpr u32 PERS_FIELD_DSP_CHANNEL_KIND = 0x01C800;  // u16 per instance
constexpr u32 PERS_FIELD_DSP_OPTION = 0x01E500;        // byte per instance

struct PersState {
    u32 personality;
    u32 start_mode;
    u32 fault;
    u32 radio_class;
    bool class_evaluated;
    u16 nv76;
};
constexpr PersState kPowerOn = {PERS_STARTUP, PERS_MODE_TEST, PERS_FAULT_NONE,
                                PERS_CLASS_UNEVALUATED, false, 0};
PersState g_state = kPowerOn;
PersStartChecks g_checks{};

u32 pers_cfg_or_zero(u32 id) {
    u32 value = 0;
    return pers_cfg_read(id, 0, &value) ? value : 0;
}

bool check_identity(void) { return g_checks.board_identity_ok == nullptr || g_checks.board_identity_ok(); }
bool check_audio(void) { return g_checks.audio_path_ok == nullptr || g_checks.audio_path_ok(); }
bool check_ready(void) { return g_checks.board_startup_ready == nullptr || g_checks.board_startup_ready(); }
u32 dsp_status(void) {
    return g_checks.dsp_status_word != nullptr ? g_checks.dsp_status_word() : PERS_DSP_RUNNING | PERS_DSP_OPTION;
}
bool synth_ready(void) { return g_checks.rf_synth_ready == nullptr || g_checks.rf_synth_ready(); }
bool update_pending(void) {
    return g_checks.otap_operation_due != nullptr && g_checks.otap_operation_due();
}
bool restart_flag(void) { return g_checks.restart_flag != nullptr && g_checks.restart_flag(); }
void enable_all_bands(void) {
    if (g_checks.rf_enable_all_bands != nullptr) {
        g_checks.rf_enable_all_bands();
    }
}

// The fault of a start with a database closed: 1 or 2 gives 3, else 0 gives 2, else 3 gives 16.
u32 pers_db_fault_code(void) {
    if (!db_is_open(1) || !db_is_open(2)) {
        return PERS_FAULT_DB12;
    }
    if (!db_is_open(0)) {
        return PERS_FAULT_DB0;
    }
    return PERS_FAULT_DB3;
}

// Some instance of record 0xE5 has a channel kind 3 that needs the DSP option.
bool cfg_needs_dsp_option(void) {
    const u16 count = db_is_open(PERS_DB_CONFIG) ? db_record_count(nullptr, PERS_RECORD_DSP_OPTION) : 0;
    for (u16 i = 0; i < count; ++i) {
        u32 kind = 0;
        u32 option = 0;
        if (pers_cfg_read(PERS_FIELD_DSP_CHANNEL_KIND, i, &kind) && kind == 3 &&
            pers_cfg_read(PERS_FIELD_DSP_OPTION, i, &option) && option != 0) {
            return true;
        }
    }
    return false;
}

void halt_with(u32 fault) {
    g_state.fault = fault;
    pers_post_self(PERS_MSG_START_HALTED);
}

// The checks of a start that no boot mode decides.
void pers_check_start(void) {
    if (restart_flag()) {
        halt_with(PERS_FAULT_RESTART_FLAG);
        return;
    }
    const u32 status = dsp_status();
    if ((status & PERS_DSP_FAULT) != 0) {
        halt_with(PERS_FAULT_DSP_STATUS);
        return;
    }
    if (!check_identity()) {
        halt_with(PERS_FAULT_IDENTITY);
        return;
    }
    if (!check_audio()) {
        halt_with(PERS_FAULT_AUDIO);
        return;
    }
    if (!db_all_open()) {
        halt_with(pers_db_fault_code());
        return;
    }
    DbHandle *handle = db_open(PERS_DB_CONFIG, true);
    if (handle == nullptr) {
        fatal(PERS_DB_CONFIG, 0, SYS_HERE());
    }
    db_mark_started();
    const bool needs_option = cfg_needs_dsp_option();
    if ((status & PERS_DSP_OPTION) == 0 && needs_option) {
        db_handle_release(&handle);
        halt_with(PERS_FAULT_DSP_OPTION);
        return;
    }
    if (!synth_ready() && needs_option) {
        db_handle_release(&handle);
        halt_with(PERS_FAULT_SYNTH);
        return;
    }
    db_handle_release(&handle);
    if (!db_is_open(PERS_DB_CONFIG)) {
        fatal(PERS_DB_CONFIG, 1, SYS_HERE());
    }
    const u32 bands = g_checks.rf_band_count != nullptr ? g_checks.rf_band_count() : 1;
    if (bands != 1) {
        evlog_record(PERS_EVLOG_BANDS, SYS_HERE(), bands, 0);
    }
    enable_all_bands();
    pers_post_self(PERS_MSG_EVALUATE_CLASS);
}

void send_iohi_working(void) {
    alignas(8) u8 m[8] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_IOHI_WORKING;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_IO_HI, head);
}

// A 12-byte start message to call control, byte 8 = 0.
void send_cp_start(MessageId id) {
    TaskMessage *m = static_cast<TaskMessage *>(mem_calloc(1, 12));
    m->length = 12;
    m->kind = MSG_KIND_BUILT;
    msg_send(TASK_CP, id, m);
}

// The emergency input's reported state (0..4) as the start report carries it, which the UI
// start-up report passes on as the radio's emergency state: 0 an emergency, 1 a silent one,
// 2 none. States 0 and 3 are the plain emergency's, 1 and 4 the silent one's.
u8 start_emergency_code(void) {
    static constexpr u8 kMap[5] = {0, 1, 2, 0, 1};
    const u32 state = ioline_emergency_state();
    return state < 5 ? kMap[state] : 2;
}

void post_start_report(u8 reported_mode) {
    alignas(8) u8 m[20] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_START_REPORT;
    head->kind = MSG_KIND_INLINE;
    pers_put_node_bytes(m + 8);
    m[12] = reported_mode;
    m[13] = start_emergency_code();
    const u32 inhibit = feat_read_inhibit_state();
    m[14] = static_cast<u8>(inhibit == 1 || inhibit == 2 ? inhibit : 0);
    m[15] = feat_failed_restart_flag() ? 1 : 0;
    m[16] = sys_boot_loader_check() ? 1 : 0;  // 1 unless the loader's mode text says 'N'
    m[17] = 1;
    m[18] = 0;
    msg_send_copy(TASK_PERS, head);
}

void enter_halted(void) {
    pers_set_personality(PERS_HALTED);
    pers_post_personality_report(PERS_HALTED, g_state.fault, static_cast<u8>(pers_startup_fault_detail()));
    if (pers_hooks().otap_show_startup_fault != nullptr) {
        pers_hooks().otap_show_startup_fault(g_state.fault);
    }
    if (g_state.fault != PERS_FAULT_UPDATE && g_state.fault != PERS_FAULT_BOOT_BANG) {
        pers_open_recovery_port();
    }
}

void enter_keyload(void) {
    cp_dsp_rx_crypto_in_any_state(true);  // the key fill's cipher jobs run without call control
    pers_set_personality(PERS_KEYLOAD);
    pers_post_personality_report(PERS_KEYLOAD, PERS_STATE_WORKING, board_local_platform());
    pers_open_keyload_port();
}

// The start-up wait: while HAL input 27 is clear (its status bit set: logical line 0, the on/off
// switch, reads 0) or the board is not ready. IO_LO_HP waits on the same input. Bounded: the radio
// halts with PERS_FAULT_START_WAIT when the board is still not ready after the limit. The
// watchdog's ping of this task is answered while it waits.
bool pers_startup_wait(void) {
    u32 waited = 0;
    while (hal_input_state(PERS_HAL_INPUT_RUN) == HAL_INPUT_CLEAR || !check_ready()) {
        if (waited >= PERS_START_WAIT_LIMIT_MS) {
            evlog_record(PERS_EVLOG_START_WAIT, SYS_HERE(), waited, 0);
            return false;
        }
        if (wdog_state().current == TASK_PERS) {
            wdog_ping(nullptr);
        }
        kthread_delay(PERS_START_WAIT_STEP_MS / KCLOCK_TICK_MS);
        waited += PERS_START_WAIT_STEP_MS;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queries.

bool pers_cfg_read(u32 id, u16 instance, u32 *out) {
    if (!db_is_open(db_id_database(id)) || db_record_count(nullptr, id) <= instance ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return false;
    }
    *out = db_read_field(nullptr, id, instance, 0, 32, false, false);
    return true;
}

u32 pers_get_personality(void) { return __atomic_load_n(&g_state.personality, __ATOMIC_RELAXED); }
u32 pers_start_mode(void) { return __atomic_load_n(&g_state.start_mode, __ATOMIC_RELAXED); }
bool pers_start_mode_is_1_or_2(void) {
    const u32 mode = pers_start_mode();
    return mode == PERS_MODE_NORMAL || mode == PERS_MODE_P25;
}
u32 pers_startup_fault(void) { return g_state.fault; }
void pers_set_startup_fault(u32 fault) { g_state.fault = fault; }
u32 pers_startup_fault_detail(void) { return 0; }

// The radio-state record (services/rsvc_main.cpp) keeps timers and flags but no state word the
// external status inputs could wait on, so none is ever set: an idle external status is told to
// the UI as status 3 rather than as a refresh.
bool pers_state_test(void) { return false; }

void pers_set_personality(u32 personality) {
    __atomic_store_n(&g_state.personality, personality, __ATOMIC_RELAXED);
}

static void pers_set_start_mode(u32 mode) { __atomic_store_n(&g_state.start_mode, mode, __ATOMIC_RELAXED); }

void pers_set_start_checks(const PersStartChecks &checks) { g_checks = checks; }

// ---------------------------------------------------------------------------------------------
// The decision.

void pers_post_self(MessageId id) {
    alignas(8) u8 m[12] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    m[9] = 1;
    m[11] = 1;
    msg_send_copy(TASK_PERS, head);
}

void pers_decide_start(void) {
    if (pers_hooks().otap_start_check != nullptr) {
        pers_hooks().otap_start_check();
    }
    if (update_pending()) {
        halt_with(PERS_FAULT_UPDATE);
        return;
    }
    const char c = sys_boot_mode_char();
    switch (c) {
    case '&':
    case '@':
        halt_with(PERS_FAULT_UPDATE);
        return;
    case '!':
        halt_with(PERS_FAULT_BOOT_BANG);
        return;
    case '*':
        halt_with(PERS_FAULT_BOOT_STAR);
        return;
    case '#':
        if (feat_inhibit_active() && pers_cfg_or_zero(PERS_FIELD_INHIBIT_START) == 0) {
            pers_check_start();
            return;
        }
        halt_with(sys_boot_variant_char() == '~' ? PERS_FAULT_INHIBIT_VARIANT : PERS_FAULT_NONE);
        return;
    case '$':
        pers_post_self(PERS_MSG_START_KEYLOAD);
        return;
    case '%':
        if (db_all_open()) {
            db_mark_started();
            enable_all_bands();
            pers_post_self(PERS_MSG_START_TEST);
        } else {
            halt_with(pers_db_fault_code());
        }
        return;
    case 'L':
        feat_shutdown_begin(5);
        pers_check_start();
        return;
    case '^':
        feat_request_shutdown();
        return;
    default:
        pers_check_start();
        return;
    }
}

void pers_startup_handler(TaskMessage *message) {
    const MessageId id = message->id;
    const bool start = id == PERS_MSG_EVALUATE_CLASS || id == PERS_MSG_START_TEST ||
                       id == PERS_MSG_START_HALTED || id == PERS_MSG_START_KEYLOAD;
    if (start && !pers_startup_wait()) {
        g_state.fault = PERS_FAULT_START_WAIT;
        pers_set_start_mode(PERS_MODE_HALTED);
        pers_run_start_mode();
        return;
    }
    switch (id) {
    case PERS_MSG_EVALUATE_CLASS: {
        const u32 cls = pers_radio_class();
        u16 stored = 0;
        if (cls <= 2) {
            pers_set_start_mode(PERS_MODE_NORMAL);
            stored = 1;
        } else if (cls >= 5 && cls <= 7) {
            pers_set_start_mode(PERS_MODE_P25);
            stored = 2;
        } else {
            pers_set_start_mode(PERS_MODE_HALTED);
        }
        if (nv_begin()) {
            u8 image[2];
            be16_put(image, stored);
            (void)nv_write_changed(PERS_NV_START_MODE, image, sizeof image);  // a change only
            nv_end(nullptr);
        }
        smlog_engine_init();  // once; a later call finds it started
        pers_run_start_mode();
        return;
    }
    case PERS_MSG_START_TEST:
        pers_set_start_mode(PERS_MODE_TEST);
        pers_run_start_mode();
        return;
    case PERS_MSG_START_HALTED:
        pers_set_start_mode(PERS_MODE_HALTED);
        pers_run_start_mode();
        send_iohi_working();
        return;
    case PERS_MSG_START_KEYLOAD:
        pers_set_start_mode(PERS_MODE_KEYLOAD);
        pers_run_start_mode();
        send_iohi_working();
        return;
    case PERS_NOTE_CP_STARTED: {
        const bool ok = message->length > 8 && msg_body(message)[0] != 0;
        task_run_when_idle(
            [](void *arg) { pers_enter_working_personality(reinterpret_cast<uintptr_t>(arg) != 0); },
            reinterpret_cast<void *>(static_cast<uintptr_t>(ok)));
        return;
    }
    case 0x1C6D:
    case 0x1D4F:
        return;
    default:
        pers_common_handler(message);
        return;
    }
}

void pers_run_start_mode(void) {
    // The key programmed in the configuration goes into the key store at every start, whatever
    // the personality (the key-loading one included).
    keys_load_if_configured();
    // The tethered terminal's link, with the radio's own address on it: once the databases are
    // open, so the link's configured addresses are read.
    if (!hostlink_netif_started()) {
        hostlink_netif_start();
        if (pers_hooks().net_link_up != nullptr) {
            pers_hooks().net_link_up();
        }
    }
    if (pers_hooks().otap_entity_start != nullptr) {
        pers_hooks().otap_entity_start();
    }
    if (pers_hooks().otap_post_state_report != nullptr) {
        pers_hooks().otap_post_state_report();
    }
    switch (pers_start_mode()) {
    case PERS_MODE_TEST:
        send_cp_start(PERS_CP_START_TEST);
        post_start_report(5);
        return;
    case PERS_MODE_NORMAL:
    case PERS_MODE_P25: {
        const bool p25 = pers_start_mode() == PERS_MODE_P25;
        if (pers_hooks().api_start != nullptr) {
            pers_hooks().api_start();
        }
        send_cp_start(p25 ? PERS_CP_START_P25 : PERS_CP_START_NORMAL);
        post_start_report(p25 ? 2 : 0);
        rsvc_rssi_init();
        cpsvc_set_start_flag(0);
        return;
    }
    case PERS_MODE_HALTED:
        post_start_report(3);
        enter_halted();
        return;
    case PERS_MODE_KEYLOAD:
        if (pers_hooks().kmm_start_keyloading != nullptr) {
            pers_hooks().kmm_start_keyloading();
        }
        enter_keyload();
        return;
    default:
        fatal(pers_start_mode(), 0, SYS_HERE());
    }
}

void pers_enter_working_personality(bool call_control_ok) {
    if (feat_shutdown_started() != 0) {
        return;
    }
    send_iohi_working();
    if ((dsp_status() & PERS_DSP_RUNNING) == 0) {
        pers_set_start_mode(PERS_MODE_HALTED);
        g_state.fault = PERS_FAULT_DSP_OPTION;
    }
    const u32 mode = pers_start_mode();
    if (!call_control_ok && (mode == PERS_MODE_NORMAL || mode == PERS_MODE_P25 || mode == PERS_MODE_KEYLOAD)) {
        pers_set_start_mode(PERS_MODE_HALTED);
        g_state.fault = PERS_FAULT_DB0;
    }
    if (pers_hooks().net_set_ping_reply != nullptr) {
        pers_hooks().net_set_ping_reply(pers_cfg_or_zero(PERS_FIELD_PING_REPLY) != 0);
    }
    switch (pers_start_mode()) {
    case PERS_MODE_TEST:
        pers_set_personality(PERS_TEST);
        pers_post_personality_report(PERS_TEST, PERS_STATE_WORKING, board_local_platform());
        pers_open_test_ports();
        systab_post_collect_callback(pers_test_digit_report);
        msg_send_byte(TASK_CP, INSTR_MSG_TEST_ENTERED, 0);
        return;
    case PERS_MODE_NORMAL:
        pers_set_personality(PERS_NORMAL);
        pers_post_personality_report(PERS_NORMAL, PERS_STATE_WORKING, board_local_platform());
        pers_assign_ports();
        pers_start_normal();
        cpsvc_mark_started();
        return;
    case PERS_MODE_P25:
        pers_set_personality(PERS_P25);
        pers_post_personality_report(PERS_P25, PERS_STATE_WORKING, board_local_platform());
        pers_assign_ports();
        if (pers_hooks().packet_data_start != nullptr) {
            pers_hooks().packet_data_start();
        } else {
            pers_start_normal();
        }
        ioline_post_line_change(43, 1);
        return;
    case PERS_MODE_HALTED:
        enter_halted();
        return;
    case PERS_MODE_KEYLOAD:
        enter_keyload();
        return;
    default:
        fatal(pers_start_mode(), 1, SYS_HERE());
    }
}

void pers_post_personality_report(u32 personality, u32 state, u8 byte20) {
    alignas(8) u8 m[24] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_PERSONALITY_REPORT;
    head->kind = MSG_KIND_INLINE;
    pers_put_node_bytes(m + 8);
    be32_put(m + 12, personality);  // read with the UI message accessors: big-endian
    be32_put(m + 16, state);
    m[20] = byte20;
    msg_send_copy(TASK_PERS, head);
}

// ---------------------------------------------------------------------------------------------
// The radio class.

u32 pers_radio_class(void) {
    if (g_state.class_evaluated || !db_is_open(PERS_DB_CONFIG)) {
        return g_state.radio_class;
    }
    g_state.nv76 = pers_nv76_read();
    u32 value = 0;
    if (pers_cfg_read(PERS_CLASS_FIELD, 0, &value) && value == 2) {
        g_state.radio_class = PERS_CLASS_P25;
        pers_nv76_write(0);
        g_state.class_evaluated = true;
        return g_state.radio_class;
    }
    g_state.radio_class = PERS_CLASS_UNEVALUATED;
    return g_state.radio_class;
}

u16 pers_nv76_read(void) {
    u8 image[2] = {};
    return nv_read(PERS_NV_RADIO_CLASS, image, sizeof image) == 1 ? be16_get(image) : 0;
}

void pers_nv76_write(u16 value) {
    if (nv_begin()) {
        u8 image[2];
        be16_put(image, value);
        (void)nv_write_changed(PERS_NV_RADIO_CLASS, image, sizeof image);  // a change only
        nv_end(nullptr);
    }
    g_state.nv76 = value;
}

u16 pers_nv76_cached(void) { return g_state.nv76; }

// ---------------------------------------------------------------------------------------------

// The line module's status refresh: the refresh message (0x1C04, the kind at 12) to the PERS task
// at once.
void pers_request_status_refresh(u32 kind) {
    alignas(8) u8 m[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_MSG_STATUS_REFRESH;
    head->kind = MSG_KIND_INLINE;
    board_put_local_addresses(m + 8);
    be32_put(m + 12, kind);  // a UI message: big-endian words
    msg_send_copy(TASK_PERS, head);
}

// An alert cadence started a long run: UI call event kind 5 to the own node's UI.
void sreq_report_alert(void) {
    const UiCallEvent event{5, 0, 0};
    uimsg_report_call_event(&event, 0, 0);
}

void pers_state_test_reset(void) {
    g_state = kPowerOn;
    g_checks = {};
}

// otap/activation/otap_engine.cpp: the activation record store and the activation engine.
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "otap/activation/otap_activation.h"
#include "otap/activation/otap_backup.h"
#include "otap/activation/otap_dbupdate.h"
#include "otap/activation/otap_switch.h"
#include "otap/install/otap_sched.h"
#include "otap/transfer/otap_entity.h"
#include "otap/transfer/otap_entity_record.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_read.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

namespace {

constexpr char kRecordName[] = "record";
constexpr char kTextsName[] = "string";
// Guard expiries of the run in progress (one byte), so that a step too slow for the guard cannot
// crash the radio in a loop: from the second expiry on, the slow steps fail at once.
constexpr char kGuardName[] = "guard";
constexpr u8 kGuardCrashesMax = 2;
constexpr u32 kTextBytes = 33;
constexpr u32 kTextsField = 0x25A00;
constexpr u16 kActivationTextInstance = 0x210;
constexpr u16 kRollbackTextInstance = 0x211;
constexpr u8 kNone = 0xFF;
constexpr char kNoText[] = "...";

// ---- the record file ----------------------------------------------------------------------------

bool read_file(const char *name, u8 *out, u32 length) {
    char path[OTAP_PATH_BYTES];
    otap_record_path(name, path, sizeof path);
    FileHandle *f = nullptr;
    if (fs_open(&f, path) != 0 || f == nullptr) {
        fs_close(&f);
        return false;
    }
    const bool ok = fs_size(f) == length && fs_read(f, 0, length, out) == 0;
    fs_close(&f);
    return ok;
}

bool write_file(const char *name, const u8 *data, u32 length) {
    char path[OTAP_PATH_BYTES];
    otap_record_path(name, path, sizeof path);
    FileHandle *f = nullptr;
    if (otap_file_open_or_create(&f, path) != FS_DONE || f == nullptr) {
        fs_close(&f);
        return false;
    }
    const bool ok = otap_file_write_at(f, 0, data, length) == FS_DONE;
    fs_close(&f);
    return ok;
}

// ---- the engine ---------------------------------------------------------------------------------

constexpr u32 kStates = 9;
constexpr u32 kEvents = 7;
constexpr u8 kTable[kStates][kEvents] = {
    // events: 0 activate, 1 rollback, 2 ok, 3 failed, 4 guard, 5 restore, 6 overlay
    {1, 5, kNone, kNone, kNone, 6, 2},              // 0 Idle
    {kNone, kNone, 2, 8, kNone, kNone, kNone},      // 1 DbBackup
    {kNone, kNone, 3, 5, kNone, kNone, kNone},      // 2 OverlayUpdate
    {kNone, kNone, 4, 5, kNone, kNone, kNone},      // 3 DbUpdate
    {kNone, kNone, 8, kNone, kNone, kNone, kNone},  // 4 Applied
    {kNone, kNone, 6, 8, kNone, kNone, kNone},      // 5 OverlayRollback
    {kNone, kNone, 7, 8, kNone, kNone, kNone},      // 6 DbRestore
    {kNone, kNone, 8, kNone, kNone, kNone, kNone},  // 7 Restored
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone},  // 8 Complete
};

struct Engine {
    u32 state;
    u32 previous;
    u8 initialised;
    u32 event;
    u32 marker;  // the step whose completion is awaited, 0 when none
    OtapActivationRecord record;
    Timer *guard;
    Timer *power_timer;
    u8 restart_scheduled;
    u8 start_flag;
    u8 status_kind;
    char text[kTextBytes];
    OtapEngineOps ops;
    u8 guard_crashes;
};
Engine g_eng{};

void enter(u32 state);

bool write_record() { return otap_record_write(&g_eng.record); }

bool any_database_open() {
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (db_is_open(n)) {
            return true;
        }
    }
    return false;
}

void send_progress() { otap_status_send(g_eng.status_kind, 0, 0, 0, g_eng.text); }

void send_prompt(u8 pending, u8 may_ask, u8 rollback_possible) {
    u8 m[OTAP_PROMPT_BYTES] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = OTAP_PROMPT_BYTES;
    head->id = OTAP_MSG_PROMPT;
    const u8 node = board_local_platform();
    m[8] = node;
    m[9] = 2;
    m[10] = node;
    m[11] = 2;
    m[12] = pending;
    m[13] = may_ask;
    m[14] = rollback_possible;
    msg_send_copy(TASK_PERS, head);
}

// Copies the two activation texts of database 2 into the texts file.
void save_texts() {
    u8 texts[OTAP_TEXTS_BYTES] = {};
    const u16 instances[2] = {kActivationTextInstance, kRollbackTextInstance};
    for (u32 i = 0; i < 2; ++i) {
        char *t = reinterpret_cast<char *>(texts + i * kTextBytes);
        if (db_is_open(2) && db_has_instance(nullptr, kTextsField, instances[i])) {
            db_read_string(nullptr, kTextsField, instances[i], kTextBytes - 1, 0, t, false);
        }
        if (t[0] == '\0') {
            std::memcpy(t, kNoText, sizeof kNoText);
        }
    }
    if (!write_file(kTextsName, texts, sizeof texts)) {
        evlog_record(OTAP_ENG_EVLOG_TEXTS, SYS_HERE(), 0, 0);
    }
}

void load_text(u32 field) {
    u8 texts[OTAP_TEXTS_BYTES] = {};
    if (read_file(kTextsName, texts, sizeof texts)) {
        std::memcpy(g_eng.text, texts + field * kTextBytes, kTextBytes);
        g_eng.text[kTextBytes - 1] = '\0';
    } else {
        std::memcpy(g_eng.text, kNoText, sizeof kNoText);
    }
}

void power_down_posted(void *) { otap_power_down(); }
void power_timer_expired(void) { msg_post_call(TASK_FS_CLIENT, power_down_posted); }

void schedule_restart() {
    if (g_eng.restart_scheduled) {
        return;
    }
    g_eng.restart_scheduled = 1;
    otap_log_stop();
    if (g_eng.power_timer == nullptr) {
        g_eng.power_timer = tmr_create_callback(power_timer_expired);
    }
    tmr_start(g_eng.power_timer, OTAP_POWER_DOWN_DELAY_MS);
}

void dispatch(void *payload) {
    u32 event = 0;
    std::memcpy(&event, payload, sizeof event);
    if (!g_eng.initialised || event >= kEvents) {
        return;
    }
    g_eng.event = event;
    const u8 next = kTable[g_eng.state][event];
    if (next >= kStates) {
        fatal(g_eng.state, event, SYS_HERE());
    }
    g_eng.previous = g_eng.state;
    g_eng.state = next;
    enter(next);
}

// The guard's expiry: counted in its file before the table's fatal ends the run.
void guard_posted(void *) {
    if (!g_eng.initialised) {
        return;
    }
    const u8 count = static_cast<u8>(g_eng.guard_crashes + 1);
    write_file(kGuardName, &count, 1);
    evlog_record(OTAP_ENG_EVLOG_GUARD, SYS_HERE(), g_eng.state, count);
    u32 event = OTAP_EV_GUARD;
    dispatch(&event);
}
void guard_expired(void) { msg_post_call(TASK_FS_CLIENT, guard_posted); }

bool slow_steps_barred() { return g_eng.guard_crashes >= kGuardCrashesMax; }

// ---- state actions ------------------------------------------------------------------------------

void backup_done(bool ok) {
    if (ok) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB backup okay");
        otap_step_done(OTAP_ENG_DB_BACKUP, false);
        return;
    }
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB backup failed");
    otap_clean_storage(false);
    g_eng.record.result = OTAP_RESULT_FAILED;
    otap_step_done(OTAP_ENG_DB_BACKUP, true);
}

void db_update_done(u32 code) {
    if (code == OTAP_DBU_OK) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB update okay");
        otap_step_done(OTAP_ENG_DB_UPDATE, false);
    } else if (code == OTAP_DBU_NOT_REQUIRED) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB update not required");
        otap_step_done(OTAP_ENG_DB_UPDATE, false);
    } else {
        g_eng.record.result = OTAP_RESULT_FAILED;
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB update error (%u)", static_cast<unsigned>(code));
        otap_step_done(OTAP_ENG_DB_UPDATE, true);
    }
}

void restore_done(bool ok) {
    if (ok) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB rollback okay");
        otap_step_done(OTAP_ENG_DB_RESTORE, false);
        return;
    }
    g_eng.record.result = OTAP_RESULT_FAILED;
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB rollback failed");
    otap_step_done(OTAP_ENG_DB_RESTORE, true);
}

void act_backup() {
    g_eng.record.step = OTAP_STEP_BACKUP;
    if (g_eng.record.result != OTAP_RESULT_OK || slow_steps_barred() || !write_record() ||
        !otap_backup_start(backup_done)) {
        backup_done(false);
        return;
    }
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB backup started");
}

void act_overlay_update() {
    g_eng.record.step = OTAP_STEP_OVERLAY;
    if (g_eng.record.result != OTAP_RESULT_OK || !write_record()) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Overlay update finished");
        g_eng.record.result = OTAP_RESULT_FAILED;
        otap_step_done(OTAP_ENG_OVERLAY_UPDATE, true);
        return;
    }
    switch (otap_overlay_update(g_eng.record.sufi)) {
    case OTAP_OVERLAY_NOT_REQUIRED:
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Overlay update not required");
        otap_step_done(OTAP_ENG_OVERLAY_UPDATE, false);
        break;
    case OTAP_OVERLAY_RESTART:
        schedule_restart();  // the next start takes the update up again through step 5
        break;
    default:
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Overlay update finished");
        g_eng.record.result = OTAP_RESULT_FAILED;
        otap_step_done(OTAP_ENG_OVERLAY_UPDATE, true);
        break;
    }
}

void act_db_update() {
    g_eng.record.step = OTAP_STEP_DB_UPDATE;
    send_progress();
    if (g_eng.record.result != OTAP_RESULT_OK || !write_record()) {
        db_update_done(OTAP_DBU_NO_FILE);
        return;
    }
    otap_switch_arm();
    char path[OTAP_PATH_BYTES];
    otap_transfer_path(g_eng.record.sufi, path, sizeof path);
    const u32 code = otap_db_update_start(path, db_update_done);
    if (code != 0) {
        db_update_done(code);
        return;
    }
    otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB update started");
}

void act_overlay_rollback() {
    g_eng.record.step = OTAP_STEP_OVERLAY_ROLLBACK;
    if (!write_record()) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Overlay rollback finished");
        g_eng.record.result = OTAP_RESULT_FAILED;
        otap_step_done(OTAP_ENG_OVERLAY_ROLLBACK, true);
        return;
    }
    otap_switch_arm();
    if (any_database_open()) {
        schedule_restart();  // the rollback continues in a start without open databases
        return;
    }
    switch (otap_overlay_rollback()) {
    case OTAP_OVERLAY_NOT_REQUIRED:
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Overlay rollback not required");
        otap_step_done(OTAP_ENG_OVERLAY_ROLLBACK, false);
        break;
    case OTAP_OVERLAY_RESTART:
        schedule_restart();
        break;
    default:
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "Overlay rollback finished");
        g_eng.record.result = OTAP_RESULT_FAILED;
        otap_step_done(OTAP_ENG_OVERLAY_ROLLBACK, true);
        break;
    }
}

void act_restore() {
    g_eng.record.step = OTAP_STEP_RESTORE;
    if (!slow_steps_barred() && write_record() && otap_restore_start(restore_done)) {
        otap_log_print(OTAP_LOG_LEVEL_NORMAL, "DB rollback started");
        return;
    }
    restore_done(false);
}

void act_restored() {
    OtapActivationRecord &r = g_eng.record;
    if (r.op == OTAP_OP_ROLLBACK) {
        r.op = OTAP_OP_ROLLED_BACK;
        otap_engine_post_event(OTAP_EV_STEP_OK);
    } else if (r.result != OTAP_RESULT_OK) {
        r.op = OTAP_OP_ACTIVATED;
        otap_engine_post_event(OTAP_EV_STEP_OK);
    } else {
        // An activation whose interrupted database update has just been undone: the next start
        // repeats the overlay update and the database update.
        r.step = OTAP_STEP_OVERLAY;
        if (!write_record()) {
            otap_engine_post_event(OTAP_EV_STEP_FAILED);
            return;
        }
        otap_switch_clear();
        schedule_restart();
    }
}

void act_complete() {
    OtapActivationRecord &r = g_eng.record;
    r.step = OTAP_STEP_NONE;
    if (r.result != OTAP_RESULT_OK) {
        if (r.op == OTAP_OP_ACTIVATE) {
            r.op = OTAP_OP_ACTIVATED;
        } else if (r.op == OTAP_OP_ROLLBACK) {
            r.op = OTAP_OP_ROLLED_BACK;
        }
    }
    if (r.op == OTAP_OP_ROLLED_BACK) {
        otap_switch_clear();
        otap_clean_storage(true);
        r.current_sufi = r.previous_sufi;
        r.previous_sufi = OTAP_SUFI_NONE;
        if (r.result == OTAP_RESULT_AUTO_ROLLBACK) {
            r.op = OTAP_OP_ACTIVATED;  // reported as a failed activation
        }
    } else if (r.op == OTAP_OP_ACTIVATED && r.result == OTAP_RESULT_OK) {
        r.previous_sufi = r.current_sufi;
        r.current_sufi = r.sufi;
        otap_switch_confirm();
    } else if (r.op == OTAP_OP_ACTIVATED) {
        otap_switch_clear();
        otap_clean_storage(true);
    }
    write_record();
    char path[OTAP_PATH_BYTES];
    otap_record_path(kGuardName, path, sizeof path);
    otap_file_delete(path);
    schedule_restart();
}

void enter(u32 state) {
    g_eng.marker = state;
    switch (state) {
    case OTAP_ENG_IDLE:
        g_eng.marker = 0;
        break;
    case OTAP_ENG_DB_BACKUP: act_backup(); break;
    case OTAP_ENG_OVERLAY_UPDATE: act_overlay_update(); break;
    case OTAP_ENG_DB_UPDATE: act_db_update(); break;
    case OTAP_ENG_APPLIED:
        g_eng.record.op = OTAP_OP_ACTIVATED;
        otap_engine_post_event(OTAP_EV_STEP_OK);
        break;
    case OTAP_ENG_OVERLAY_ROLLBACK: act_overlay_rollback(); break;
    case OTAP_ENG_DB_RESTORE: act_restore(); break;
    case OTAP_ENG_RESTORED: act_restored(); break;
    default: act_complete(); break;
    }
}

// A start in which the record says that a database change was interrupted: no database may be
// open (the start mode keeps them closed), else the record and the flash disagree.
void require_closed_databases() {
    if (any_database_open()) {
        fatal(g_eng.record.op, g_eng.record.step, SYS_HERE());
    }
}

bool resume() {
    if (!g_eng.initialised) {
        otap_log_start();
        g_eng.state = OTAP_ENG_IDLE;
        g_eng.marker = 0;
        g_eng.initialised = 1;
    }
    if (!otap_record_read(&g_eng.record)) {
        evlog_record(OTAP_ENG_EVLOG_NO_RECORD, SYS_HERE(), 0, 0);
        return false;
    }
    OtapActivationRecord &r = g_eng.record;
    u8 crashes = 0;
    g_eng.guard_crashes = read_file(kGuardName, &crashes, 1) ? crashes : 0;
    if (g_eng.guard == nullptr) {
        g_eng.guard = tmr_create_callback(guard_expired);
    }
    tmr_start(g_eng.guard, OTAP_ENGINE_GUARD_MS);
    if (r.step == OTAP_STEP_NONE) {
        if (otap_switch_rollback_due()) {
            r.op = OTAP_OP_ROLLBACK;
            r.result = OTAP_RESULT_AUTO_ROLLBACK;
        } else {
            r.result = OTAP_RESULT_OK;
        }
    }
    if (r.op == OTAP_OP_ACTIVATE) {
        save_texts();
        if (errdump_failed_restart()) {
            r.result = OTAP_RESULT_FAILED;
        }
        load_text(r.result != OTAP_RESULT_FAILED ? 0 : 1);
        g_eng.status_kind = 0;
        send_progress();
        switch (r.step) {
        case OTAP_STEP_BACKUP:
        case OTAP_STEP_NONE:
            otap_engine_post_event(OTAP_EV_START_ACTIVATION);
            break;
        case OTAP_STEP_DB_UPDATE:
        case OTAP_STEP_RESTORE:
            require_closed_databases();
            otap_engine_post_event(r.result == OTAP_RESULT_OK ? OTAP_EV_START_RESTORE
                                                              : OTAP_EV_START_ROLLBACK);
            break;
        case OTAP_STEP_OVERLAY:
            otap_engine_post_event(OTAP_EV_START_OVERLAY);
            break;
        case OTAP_STEP_OVERLAY_ROLLBACK:
            if (any_database_open()) {
                evlog_record(OTAP_ENG_EVLOG_DB_OPEN, SYS_HERE(), r.op, r.step);
            }
            otap_engine_post_event(OTAP_EV_START_ROLLBACK);
            break;
        default:
            evlog_record(OTAP_ENG_EVLOG_BAD_STEP, SYS_HERE(), r.op, r.step);
            return false;
        }
        return true;
    }
    if (r.op == OTAP_OP_ROLLBACK) {
        load_text(1);
        g_eng.status_kind = 1;
        send_progress();
        switch (r.step) {
        case OTAP_STEP_NONE:
            otap_engine_post_event(OTAP_EV_START_ROLLBACK);
            break;
        case OTAP_STEP_OVERLAY_ROLLBACK:
        case OTAP_STEP_RESTORE:
            require_closed_databases();
            otap_engine_post_event(OTAP_EV_START_ROLLBACK);
            break;
        default:
            evlog_record(OTAP_ENG_EVLOG_BAD_STEP, SYS_HERE(), r.op, r.step);
            return false;
        }
    }
    return true;
}

void post_word(MsgCallFn fn, u32 word) {
    void *p = msg_alloc_call(TASK_FS_CLIENT, fn, sizeof word);
    std::memcpy(p, &word, sizeof word);
    msg_post(TASK_FS_CLIENT);
}

void engine_start_posted(void *) { otap_engine_start(); }

void start_flag_posted(void *payload) { std::memcpy(&g_eng.start_flag, payload, 1); }

void request_power_down_posted(void *) { otap_power_down(); }

}  // namespace

// The status message's progress form (phase 0) with the loaded text, or its outcome form.
void otap_status_send(u32 kind, u8 forced, u32 phase, u32 failed, const char *text) {
    u8 m[OTAP_STATUS_MSG_BYTES] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = OTAP_STATUS_MSG_BYTES;
    head->id = OTAP_MSG_STATUS;
    const u8 node = board_local_platform();
    m[8] = node;
    m[9] = 2;
    m[10] = node;
    m[11] = 2;
    be32_put(m + uimsg_1d15::KIND, kind);
    m[uimsg_1d15::FORCED] = forced;
    be32_put(m + uimsg_1d15::PHASE, phase);
    be32_put(m + uimsg_1d15::FAILED, failed);
    if (text != nullptr) {
        const u32 n = static_cast<u32>(strnlen(text, kTextBytes - 1));
        m[uimsg_1d15::TEXT_LENGTH] = static_cast<u8>(n);
        std::memcpy(m + uimsg_1d15::TEXT, text, n);
    }
    msg_send_copy(TASK_PERS, head);
}


// ---- the record ---------------------------------------------------------------------------------

OtapActivationRecord otap_record_defaults(void) {
    return {OTAP_OP_NONE, OTAP_SUFI_NONE, OTAP_RESULT_NOT_STARTED, OTAP_SUFI_NONE, OTAP_SUFI_NONE,
            1, 1, 0, 0, OTAP_STEP_NONE};
}

void otap_record_encode(const OtapActivationRecord &r, u8 out[OTAP_RECORD_BYTES]) {
    be32_put(out, r.op);
    be32_put(out + 4, r.sufi);
    be32_put(out + 8, r.result);
    be32_put(out + 12, r.current_sufi);
    be32_put(out + 16, r.previous_sufi);
    out[20] = r.result_logged;
    out[21] = r.result_reported;
    out[22] = r.forced;
    out[23] = 0;
    be32_put(out + 24, r.step);
}

OtapActivationRecord otap_record_decode(const u8 in[OTAP_RECORD_BYTES]) {
    return {be32_get(in),      be32_get(in + 4), be32_get(in + 8), be32_get(in + 12),
            be32_get(in + 16), in[20],           in[21],           in[22],
            0,                 be32_get(in + 24)};
}

bool otap_record_read(OtapActivationRecord *out) {
    *out = otap_record_defaults();
    u8 bytes[OTAP_RECORD_BYTES];
    if (!read_file(kRecordName, bytes, sizeof bytes)) {
        return false;
    }
    *out = otap_record_decode(bytes);
    return true;
}

bool otap_record_write(const OtapActivationRecord *record) {
    u8 bytes[OTAP_RECORD_BYTES];
    otap_record_encode(*record, bytes);
    return write_file(kRecordName, bytes, sizeof bytes);
}

bool otap_record_request(const OtapActivationRecord *request) {
    OtapActivationRecord r{};
    if (otap_record_read(&r) && r.step != OTAP_STEP_NONE) {
        return false;  // an operation is under way
    }
    const u32 step = r.step;
    r = *request;
    r.zero = 0;
    r.step = step;
    return otap_record_write(&r);
}

bool otap_record_get(OtapActivationRecord *out) {
    OtapActivationRecord r{};
    const bool used = otap_record_read(&r);
    const u32 step = out->step;
    *out = r;
    out->step = step;
    return used;
}

// ---- requests and start-up hooks ----------------------------------------------------------------

bool otap_activate_or_rollback(bool is_rollback, bool forced, u32 sufi) {
    // The sets in force and before stay as they are: the run moves them when it completes.
    OtapActivationRecord request{};
    otap_record_get(&request);
    request.op = is_rollback ? OTAP_OP_ROLLBACK : OTAP_OP_ACTIVATE;
    request.sufi = sufi;
    request.result = OTAP_RESULT_NOT_STARTED;
    request.result_logged = 0;
    request.result_reported = 0;
    request.forced = forced ? 1 : 0;
    if (!otap_record_request(&request)) {
        return false;
    }
    otap_log_print(OTAP_LOG_LEVEL_CRITICAL, "%s %08X (%s)", is_rollback ? "Rolling back" : "Activating",
                   static_cast<unsigned>(sufi), forced ? "forced" : "user requested");
    msg_post_call(TASK_FS_CLIENT, request_power_down_posted);
    return true;
}

void otap_start_check(void) {
    OtapActivationRecord r{};
    if (otap_start_inhibited() || !otap_record_read(&r)) {
        return;
    }
    // A trial of new software runs its starts normally: the entity's start accepts the software
    // (clears the word) once the outcome is logged. Powering down here would end every trial
    // start and turn each activation into a rollback after four starts.
    if (otap_switch_trial()) {
        return;
    }
    if (r.op == OTAP_OP_ACTIVATE || r.op == OTAP_OP_ROLLBACK || otap_switch_rollback_due()) {
        msg_post_call(TASK_FS_CLIENT, engine_start_posted);
    }
}

bool otap_operation_due(void) {
    OtapActivationRecord r{};
    if (otap_start_inhibited() || !otap_record_read(&r)) {
        return false;
    }
    return otap_switch_rollback_due() || r.op == OTAP_OP_ACTIVATE || r.op == OTAP_OP_ROLLBACK;
}

void otap_notify_status(u8 may_ask) {
    OtapActivationRecord r{};
    if (!otap_record_read(&r) || !otap_update_permitted()) {
        may_ask = 0;
    }
    u8 pending = 0;
    u8 ask = 0;
    u8 rollback_possible = otap_backups_exist() ? 1 : 0;
    switch (r.op) {
    case OTAP_OP_ACTIVATE:
    case OTAP_OP_ROLLBACK:
    case OTAP_OP_FORCED_PENDING:
    case OTAP_OP_ROLLBACK_PENDING:
        rollback_possible = 0;
        break;
    case OTAP_OP_ACTIVATED:
    case OTAP_OP_ROLLED_BACK:
        if (r.result_logged == 0) {
            const u32 kind =
                (r.op == OTAP_OP_ACTIVATED || r.result == OTAP_RESULT_AUTO_ROLLBACK) ? 0 : 1;
            const bool ok = r.result == OTAP_RESULT_OK;
            otap_status_send(kind, r.forced, ok ? 1 : 2, ok ? 0 : 1, nullptr);
        }
        break;
    case OTAP_OP_PENDING:
        pending = 1;
        ask = may_ask;
        break;
    default:
        break;
    }
    if (r.op > OTAP_OP_ROLLBACK_PENDING) {
        return;
    }
    send_prompt(pending, ask, rollback_possible);
}

void otap_set_start_flag(u8 flag) { post_word(start_flag_posted, flag); }
u8 otap_start_flag(void) { return g_eng.start_flag; }

u32 otap_check_rollback(const OtapActivationRecord *record, u32 sufi) {
    if (sufi == record->sufi && record->op == OTAP_OP_ROLLED_BACK) {
        return 3;
    }
    if (sufi != record->current_sufi) {
        return 4;
    }
    if (!otap_backups_exist()) {
        return 1;
    }
    return 0;
}

// ---- the engine ---------------------------------------------------------------------------------

void otap_engine_start(void) {
    if (g_eng.ops.set_shutdown_blocked != nullptr) {
        g_eng.ops.set_shutdown_blocked(true);
    }
    otap_sched_delete_task_file();
    if (!resume()) {
        otap_power_down();
    }
}

void otap_engine_post_event(u32 event) { post_word(dispatch, event); }

void otap_step_done(u32 step, bool failed) {
    if (g_eng.marker == step) {
        g_eng.marker = 0;
        otap_engine_post_event(failed ? OTAP_EV_STEP_FAILED : OTAP_EV_STEP_OK);
    } else {
        otap_engine_post_event(OTAP_EV_GUARD);
    }
}

void otap_power_down(void) {
    if (g_eng.ops.set_shutdown_blocked != nullptr) {
        g_eng.ops.set_shutdown_blocked(false);
    }
    if (g_eng.ops.request_shutdown != nullptr) {
        g_eng.ops.request_shutdown();
    }
}

u32 otap_engine_state(void) { return g_eng.state; }

void otap_engine_set_ops(const OtapEngineOps &ops) { g_eng.ops = ops; }

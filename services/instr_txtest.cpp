// services/instr_txtest.cpp
#include "services/instr_txtest.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "instrumentation/instr.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_txpower.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/instr_chansel.h"
#include "services/pers_task_handlers.h"

namespace {

constexpr MessageId MSG_TX_REQUEST = 0x1804;
constexpr u32 HEAP_KIND = 0x7E;
constexpr u32 REQUEST_TYPE = 7;
constexpr u8 REQUEST_FLAGS = 0x10;  // bit 4: a test transmission
constexpr u32 NETWORK_TRUNKED = 3;
constexpr char TEST_PERSONALITY = '%';

// IO_HI owns the transmit channel: the test flag is its register 15 option bit.
void test_flag_on(void *) { (void)rf_tx_cal_set(RF_TX_CAL_OPTION_BIT, 1); }
void adjust_zero(void *) {
    for (u32 what : {RF_TX_CAL_POWER_VALUE, RF_TX_CAL_ROW_VALUE, RF_TX_CAL_ROW_A, RF_TX_CAL_ROW_B,
                     RF_TX_CAL_OPTION_BIT}) {
        (void)rf_tx_cal_set(what, 0);
    }
}

void final_text(ConsoleCommandMessage *reply, const char *text) {
    cmdarg_text_set(&reply->body.arg, text);
    reply->body.code = CMDARG_STATUS_DONE;
}

}  // namespace

// rfctl_state's answer while call control starts a transmission.
constexpr u32 RFCTL_STATE_TX_START = 3;

void instr_cmd_test_tx(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg &a = command->body.arg;
    const u32 n = cmdarg_is_tag(&a, CMDARG_TAG_INT) ? cmdarg_int_count(&a) : 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    u32 frequency = 0;
    if (n == 1 && cmdarg_int_get(&a, 0) != 1) {
        return;
    }
    if (n == 2) {
        const s32 f = cmdarg_int_get(&a, 1);
        if (f < static_cast<s32>(INSTR_TXTEST_LOW_HZ) ||
            f > static_cast<s32>(INSTR_TXTEST_HIGH_HZ) ||
            rf_band_find(static_cast<u32>(f)) == RF_BAND_NONE) {
            return;
        }
        frequency = static_cast<u32>(f);
    }
    if (n > 2) {
        return;
    }
    if (sys_boot_mode_char() != TEST_PERSONALITY) {
        evlog_record_input(INSTR_TXTEST_EVLOG_NOT_TEST, SYS_HERE(), n, 0);
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    // Test mode is entered once call control starts the transmission, before the transmitter
    // reports itself on the air: a second request meanwhile is answered here, not refused by
    // call control.
    if (rfctl_tx_keyed() != 0 || rfctl_state() == RFCTL_STATE_TX_START) {
        final_text(reply, "Already in Tx Mode");
        return;
    }
    if (instr_scan_test_is_active() != 0) {
        final_text(reply, "Cannot Tx while Group Active");
        return;
    }
    if (cp_chanstate_get()->network_type == NETWORK_TRUNKED) {
        final_text(reply, "Cannot Tx on a Trunked Channel");
        return;
    }
    const bool zero = n >= 1 && cmdarg_int_get(&a, 0) == 1;
    // A test transmission is a digital one: on a mixed channel both digital-transmit flags are
    // raised, so the transmit routing keeps the digital path.
    P25ChannelState *s = cp_chanstate_modify();
    s->digital_tx_current = 1;
    s->digital_tx_saved = 1;
    if (n == 0) {
        msg_post_call(TASK_IO_HI, test_flag_on);
    }
    if (frequency != 0) {
        sess_set_tx_frequency(frequency);
    }
    if (zero) {
        msg_post_call(TASK_IO_HI, adjust_zero);
    }
    evlog_record(INSTR_TXTEST_EVLOG_KEYED, SYS_HERE(), frequency, zero ? 1 : 0);
    pers_post_pending_test_command(INSTR_CMD_TEST_TX);
    auto *m = static_cast<TaskMessage *>(mem_alloc(16));
    std::memset(m, 0, 16);
    m->length = 16;
    m->kind = HEAP_KIND;
    u8 *b = reinterpret_cast<u8 *>(m);
    std::memcpy(b + 8, &REQUEST_TYPE, sizeof REQUEST_TYPE);
    b[13] = REQUEST_FLAGS;
    msg_send(TASK_CP, MSG_TX_REQUEST, m);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_EMPTY);
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = 0;  // the outcome follows from the radio services
}

void instr_txtest_register(void) { instr_register_handler(INSTR_CMD_TEST_TX, instr_cmd_test_tx); }

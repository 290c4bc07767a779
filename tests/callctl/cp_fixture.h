// tests/callctl/cp_fixture.h: the CP task and a PERS task that keeps its messages, on the board
// layer with the DSP's model running its program (tests/radio_hw/dsp_fixture.h). The DSP's
// opcodes reach the CP task's receivers as in the wired system.
#pragma once
#include <cstring>
#include <functional>

#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_svc.h"
#include "callctl/cp_dsp_rx.h"
#include "callctl/cp_job.h"
#include "callctl/cp_task.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25_receivers.h"
#include "callctl/rfctl.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/heap.h"
#include "platform/regs/dsp_hostport.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/dsp_req.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_start.h"
#include "runtime/hrt.h"
#include "runtime/mailbox.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_vco_cal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/radio_hw/dsp_fixture.h"

class CpTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        pers().clear();
        cp_task_reset();
        sess_reset_for_tests();
        sess_modes_reset_for_tests();
        rfctl_reset_for_tests();
        rfctl_tx_reset_for_tests();
        rf_lock_reset_for_tests();
        feat_rxgate_reset_for_test();
        cp_chanstate_reset();
        chan_manager_reset_for_tests();
        cp_svc_reset_for_tests();
        cp_chansel_reset_for_tests();
        cp_job_reset();
        dsp_rxtx_reset();
        dsp_req_clear();
        p25_receiver_log() = {};
        cp_dsp_rx_register();
        cp_set_rf_ops(
            {.rf_start = rf_start, .rf_stop = count_rf_stop, .vco_cal_load = rf_vco_cal_load,
             .vco_cal_start = rf_vco_cal_start});
        db_init(true);  // no configuration: the RF start-up's readers take their defaults
        hrt_init();
        start_dsp();
        // IO_HI's stand-in: a thread that runs the deferred calls its mailbox receives (the RF
        // requests and the FPGA's sequencer events); the board's IO_HI start is not for these
        // tests.
        const TaskTableEntry *iohi_entry = task_entry(TASK_IO_HI);
        mbox_init(task_mailbox(TASK_IO_HI), iohi_entry->mailbox_storage,
                  iohi_entry->mailbox_units, 0, 0, 0);
        threads.start_only([] {
            Mailbox *mb = task_mailbox(TASK_IO_HI);
            for (;;) {
                TaskMessage *m = mbox_slot_message(mbox_receive(mb));
                if (m->id == MSG_ID_CALL) {
                    CallMessage *c = reinterpret_cast<CallMessage *>(m);
                    c->function(c->payload);
                }
                msg_release(mb, m);
            }
        }, 12);
        // The CP task's start brings the RF section up, as the system wires it.
        cp_set_rf_ops({.rf_start = rf_start, .rf_stop = count_rf_stop, .vco_cal_load = nullptr,
                       .vco_cal_start = nullptr});
        threads.run([] {
            task_create(TASK_CP, cp_task_handle_message);
            task_resume(TASK_CP);
            task_wait_started();
            task_release(TASK_CP);
        });
        // PERS's stand-in: a thread that keeps every message its mailbox receives (the PERS
        // task's own start-up is not for these tests).
        const TaskTableEntry *pers_entry = task_entry(TASK_PERS);
        mbox_init(task_mailbox(TASK_PERS), pers_entry->mailbox_storage, pers_entry->mailbox_units,
                  0, 0, 0);
        threads.start_only([] {
            Mailbox *mb = task_mailbox(TASK_PERS);
            for (;;) {
                TaskMessage *m = mbox_slot_message(mbox_receive(mb));
                keep_pers(m);
                mbox_finish(mb, m->id);
            }
        }, 16);
        kernel_advance_ms(1);
    }
    void TearDown() override {
        // The RF statistics table lives on the heap of this boot.
        threads.run([] { rf_arbiter_stop(); });
        for (u16 op = 0; op < DSP_OPCODES; ++op) {
            dsp_opcode_set_handler(op, nullptr);
        }
        DspTest::TearDown();
    }

    static std::vector<std::vector<u8>> &pers() {
        static std::vector<std::vector<u8>> messages;
        return messages;
    }
    static void keep_pers(TaskMessage *m) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        pers().emplace_back(b, b + m->length);
    }
    // The RF section's stops that the CP task asked for.
    static u32 &rf_stops() {
        static u32 n;
        return n;
    }
    static void count_rf_stop() { ++rf_stops(); }

    static u32 pers_count(MessageId id) {
        u32 n = 0;
        for (const auto &m : pers()) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            n += mid == id;
        }
        return n;
    }

    // A message to the CP task: id, then the body bytes from byte 8.
    void send(MessageId id, std::vector<u8> body = {}, u32 length = 0) {
        const u32 n = std::max<u32>(length, static_cast<u32>(8 + body.size()));
        std::vector<u8> raw(std::max<u32>(n, 12), 0);
        TaskMessage head{static_cast<u16>(raw.size()), id, MSG_KIND_INLINE};
        std::memcpy(raw.data(), &head, sizeof head);
        if (!body.empty()) {
            std::memcpy(raw.data() + 8, body.data(), body.size());
        }
        threads.run([&] { msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(raw.data())); });
        kernel_advance_ms(1);
    }
    static std::vector<u8> u32_body(u32 v) {
        std::vector<u8> b(8, 0);
        std::memcpy(b.data(), &v, 4);
        return b;
    }

    // Runs body in the CP task, then lets ms of virtual time pass.
    void in_cp(std::function<void()> body, u64 ms = 200) {
        auto *fn = new std::function<void()>(std::move(body));
        threads.run([fn] {
            void *p = msg_alloc_call(TASK_CP, [](void *payload) {
                std::function<void()> *f;
                std::memcpy(&f, payload, sizeof f);
                (*f)();
                delete f;
            }, sizeof fn);
            std::memcpy(p, &fn, sizeof fn);
            msg_post(TASK_CP);
        });
        kernel_advance_ms(ms);
    }

    void enter_p25() { send(CP_MSG_START_P25_B, {1}); }
};

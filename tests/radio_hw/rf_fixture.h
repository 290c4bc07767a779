// tests/radio_hw/rf_fixture.h: the RF section's request machines in an IO_HI task, on the board
// layer with the FPGA's and the DSP's models, in simulated time. The sequencer events are posted
// to IO_HI by the test itself (RfMachineTest) or come from the FPGA model through the RF start-up
// (tests that call rf_start).
#pragma once
#include <cstring>
#include <functional>
#include <vector>

#include "board/iohi.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/hrt.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/radio_hw/dsp_fixture.h"

// One answer of a request: whose callback (who), the handle, code and status.
struct RfAnswer {
    int who;
    const void *handle;
    u32 code;
    u32 status;
    bool operator==(const RfAnswer &) const = default;
};

inline std::vector<RfAnswer> &rf_answers() {
    static std::vector<RfAnswer> answers;
    return answers;
}

template <int WHO>
void rx_answer(const RfRxRequestResult *r, const RfRxParams *) {
    rf_answers().push_back({WHO, r->object, r->code, r->status});
}
template <int WHO>
void tx_answer(const RfModeResult *r, const RfTxParams *) {
    rf_answers().push_back({WHO, r->handle, r->code, r->reason});
}

class RfTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        rf_answers().clear();
        db_init(true);  // no configuration: every reader takes its defaults
        hrt_init();     // the supervision's transmit sampling
        start_dsp();
        // IO_HI's stand-in: a thread that runs the deferred calls its mailbox receives (the IO_HI
        // task's own start-up, the board's, is not for these tests).
        const TaskTableEntry *entry = task_entry(TASK_IO_HI);
        mbox_init(task_mailbox(TASK_IO_HI), entry->mailbox_storage, entry->mailbox_units, 0, 0, 0);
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
        kernel_advance_ms(1);
    }

    // Runs body in the IO_HI task, then lets ms of virtual time pass.
    void in_iohi(std::function<void()> body, u64 ms = 50) {
        auto *fn = new std::function<void()>(std::move(body));
        threads.run([fn] {
            void *p = msg_alloc_call(TASK_IO_HI, [](void *payload) {
                std::function<void()> *f;
                std::memcpy(&f, payload, sizeof f);
                (*f)();
                delete f;
            }, sizeof fn);
            std::memcpy(p, &fn, sizeof fn);
            msg_post(TASK_IO_HI);
        });
        kernel_advance_ms(ms);
    }
    // Runs body in a test thread (another task's view), then lets ms of virtual time pass.
    void from_task(std::function<void()> body, u64 ms = 50) {
        threads.run(std::move(body));
        kernel_advance_ms(ms);
    }
    // A sequencer event as the FPGA interrupt posts it.
    void event(MsgCallFn handler) { in_iohi([handler] { handler(nullptr); }); }

    static u32 reg_bit(u32 reg, u32 bit) { return fpga_read_field(reg, 1, bit); }

    // The u16 argument n of the last DSP command cmd (big-endian on the link).
    static u16 last_arg(u16 cmd, u32 n = 0) {
        const auto &reqs = dsp_model_requests();
        for (auto it = reqs.rbegin(); it != reqs.rend(); ++it) {
            if (it->command == cmd && it->args.size() > n && it->args[n].data.size() >= 2) {
                return static_cast<u16>(it->args[n].data[0] << 8 | it->args[n].data[1]);
            }
        }
        return 0xFFFF;
    }
};

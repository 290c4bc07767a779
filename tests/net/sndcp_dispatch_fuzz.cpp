// tests/net/sndcp_dispatch_fuzz.cpp: SNDCP's receive dispatcher on any PDU from the network
// (outside input), in the PERS task, with one registered client that owns the context of NSAPI 1
// and answers every RxDataInd at once, and every trace class of received PDUs on.
//
// Input: one byte of set-up (bits 3-0: the NSAPI of the client's context, 0 none; bit 4: the unit
// starts one octet further on, behind an octet already read), then the PDU. Properties: the unit
// goes back to the LLC exactly once; nothing is left waiting; once the client has gone and SNDCP
// is released, the heap holds what it held before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_dispatch.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_provider.h"
#include "net/sndcp_rx.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/support/boot_ladder.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

u32 g_released;

void cp_handler(TaskMessage *m) {
    if (m->id == PDNET_MSG_RX_RELEASE) {
        ++g_released;
        pdnet_sap_take_release(m);
    }
}
void ignore(TaskMessage *) {}

void sink(SndcpTraceRecord *r) {
    for (u32 i = 0; i < r->count; ++i) {
        mem_free(r->text[i]);
    }
}

const SndcpChanAccessOps kAccess{
    .open =
        [](u8 *slot) {
            *slot = 1;
            return u8{1};
        },
    .close = [](u8) {},
    .request = [](u8, u32, u8, u8, u8) {},
    .release = [](u8, u32) {},
    .answer = [](u8) {},
    .control = [](u8, u32, u32, u8, u8, u8) {},
    .dac = [](u8, u32, u16) {},
    .nsapi_answer = [](u8, u32, u32) {},
    .group_encrypted = [] { return u8{0}; },
};

const SndcpClientOps kClient{
    [](const SndcpEstCnf *) {},
    [](const u8 *) {},
    [](const SndcpConInd *ind) {
        const SndcpConRsp rsp{0, ind->sn_hdl};
        sndcp_s1_con_rsp(&rsp);
    },
    [](const SndcpTxDataCnf *cnf) { bbuf_free(cnf->data); },
    [](ByteBuffer *const *data) {
        const SndcpRxDataRsp rsp{0, *data};
        sndcp_s1_rx_data_rsp(&rsp);
    },
};

u32 live_blocks() {
    MemHeapStats st{};
    mem_heap_stats(&st);
    return st.live_blocks;
}

struct Input {
    const uint8_t *data;
    size_t size;
};

void in_pers(void (*fn)(const Input *), const Input *in) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            void (*f)(const Input *);
            const Input *a;
            std::memcpy(&f, payload, sizeof f);
            std::memcpy(&a, static_cast<u8 *>(payload) + sizeof f, sizeof a);
            f(a);
        },
        sizeof fn + sizeof in);
    std::memcpy(p, &fn, sizeof fn);
    std::memcpy(static_cast<u8 *>(p) + sizeof fn, &in, sizeof in);
    msg_post(TASK_PERS);
    kernel_run_until_blocked();
}

void set_up(const Input *in) {
    sndcp_chan_set_access_ops(&kAccess);
    sndcp_start();
    for (u32 cls : {SNDCP_TRACE_RX_DATA, SNDCP_TRACE_PDU, SNDCP_TRACE_RX_HEADER,
                    SNDCP_TRACE_CONTEXT, SNDCP_TRACE_CONTROL}) {
        sndcp_trace_set(cls, 1, sink);
    }
    u8 id = 0;
    check(sndcp_s1_con_req(&kClient, &id) == 1);
    sndcp_mm_force_idle();
    const u32 nsapi = in->data[0] & 0x0Fu;
    if (nsapi != 0) {
        SndcpContext c{};
        c.nsapi = nsapi;
        c.mtu = 1500;
        sndcp_context_add(&c);
    }
}

void dispatch(const Input *in) {
    const bool behind = (in->data[0] & 0x10) != 0;
    const size_t len = in->size - 1;
    const u16 total = static_cast<u16>(len + (behind ? 1 : 0));
    auto *d = static_cast<u8 *>(mem_alloc(total != 0 ? total : 1u));
    if (len != 0) {
        std::memcpy(d + (behind ? 1 : 0), in->data + 1, len);
    }
    ByteBuffer *unit = bbuf_create_full(d, total, BBUF_OWNED);
    if (behind) {
        u8 skip = 0;
        bbuf_read(unit, &skip, 1);
    }
    sndcp_pdu_receive(unit, 0, 0, nullptr);
}

void tear_down(const Input *) {
    check(sndcp_rx_waiting() == 0);
    sndcp_s1_dis_req(0);
}

void restart(const Input *) { sndcp_start(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    task_create(TASK_CP, cp_handler);
    task_create(TASK_PERS, ignore);
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 0x8000) {
        return 0;
    }
    const Input in{data, size};
    in_pers(restart, &in);
    const u32 before = live_blocks();
    g_released = 0;
    in_pers(set_up, &in);
    in_pers(dispatch, &in);
    check(g_released == 1);
    in_pers(tear_down, &in);
    in_pers(restart, &in);  // frees what a queued procedure or the traces hold
    check(live_blocks() == before);
    return 0;
}

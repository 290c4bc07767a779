// bench/sndcp_bench.cpp: datagrams per second through one SNDCP context, each way. Sending: a
// client's TxDataReq of a 1,500-octet datagram through the PERS task's queue, the channel access
// (granted at once), the header and the LLC transmit slot to the TxDataCnf, with the CP task
// answering every send as sent. Receiving: a 1,502-octet user-data PDU delivered on SAP 0 by the
// CP task, read by the dispatcher and the reception, indicated to the client, answered with an
// RxDataRsp and handed back to the CP task. The counter dgrams_per_s is the rate per wall second;
// no air time is modelled.
//
// The two tasks are built once per process, as on the board (see task_bench.cpp).
#include <benchmark/benchmark.h>

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_provider.h"
#include "net/sndcp_s1.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/task_call.h"

namespace {

constexpr u16 kOctets = 1500;
u32 g_confirmed;
u32 g_indicated;

void cp_handler(TaskMessage *m) {
    if (m->id == PDNET_MSG_SEND && m->length >= sizeof(PdnetSendMsg)) {
        const auto *s = reinterpret_cast<const PdnetSendMsg *>(m);
        pdnet_sap_post_event(s->sap, s->mfid, s->unit, PDNET_SENT);
    } else if (m->id == PDNET_MSG_RX_RELEASE) {
        pdnet_sap_take_release(m);
    }
}
void pers_handler(TaskMessage *m) { pdnet_sap_run_indication(m); }

const SndcpChanAccessOps kAccess{
    .open =
        [](u8 *slot) {
            *slot = 1;
            return u8{1};
        },
    .close = [](u8) {},
    .request =
        [](u8, u32 request, u8, u8, u8) {
            const SndcpChanAccess granted{0, 0, 0, 0, 0, 0};
            sndcp_chan_post_access(request, &granted);
        },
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
    [](const SndcpConInd *) {},
    [](const SndcpTxDataCnf *cnf) {
        g_confirmed += cnf->result == 0 ? 1 : 0;
        bbuf_free(cnf->data);
    },
    [](ByteBuffer *const *data) {
        ++g_indicated;
        const SndcpRxDataRsp rsp{0, *data};
        sndcp_s1_rx_data_rsp(&rsp);
    },
};

// The tasks, SNDCP with one client and its context (NSAPI 1): built at the first use.
void bench_sndcp_up() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    boot_ladder_up(BootRung::TASKS);
    task_create(TASK_CP, cp_handler);
    task_create(TASK_PERS, pers_handler);
    for (u32 task : {TASK_CP, TASK_PERS}) {
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
    post_call_to_task(TASK_PERS, [] {
        sndcp_chan_set_access_ops(&kAccess);
        sndcp_start();
        u8 id = 0;
        sndcp_s1_con_req(&kClient, &id);
        sndcp_mm_force_idle();
        SndcpContext c{};
        c.nsapi = 1;
        c.mtu = kOctets;
        sndcp_context_add(&c);
    });
    kernel_run_until_blocked();
}

ByteBuffer *buffer(u16 front, u16 octets) {
    auto *d = static_cast<u8 *>(mem_alloc(front + octets));
    std::memset(d, 0x45, front + octets);
    ByteBuffer *b = bbuf_create_full(d, static_cast<u16>(front + octets), BBUF_OWNED);
    return b;
}

void BM_SndcpSendDatagram(benchmark::State &state) {
    bench_sndcp_up();
    g_confirmed = 0;
    for (auto _ : state) {
        ByteBuffer *b = buffer(2, kOctets);
        bbuf_drop_front(b, 2);  // room for the header in front
        const SndcpTxDataReq req{0, b};
        sndcp_s1_tx_data_req(&req);
        kernel_run_until_blocked();
    }
    state.counters["dgrams_per_s"] =
        benchmark::Counter(static_cast<double>(g_confirmed), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(g_confirmed) * kOctets);
}

void BM_SndcpReceiveDatagram(benchmark::State &state) {
    bench_sndcp_up();
    g_indicated = 0;
    for (auto _ : state) {
        ByteBuffer *b = buffer(0, kOctets + 2);
        const u8 header[2] = {0x41, 0x00};  // unconfirmed, NSAPI 1
        bbuf_write_at(b, 0, header, 2);
        post_call_to_task(TASK_CP, [b] { pdnet_sap_deliver(0, 0, b, 0, 0, nullptr); });
        kernel_run_until_blocked();
    }
    state.counters["dgrams_per_s"] =
        benchmark::Counter(static_cast<double>(g_indicated), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(g_indicated) * kOctets);
}

}  // namespace

BENCHMARK(BM_SndcpSendDatagram);
BENCHMARK(BM_SndcpReceiveDatagram);
BENCHMARK_MAIN();

// bench/keystore_bench.cpp: what the key store costs. A save after one key of a full store
// changed: pages written by the block manager, word programs of the flash model, and the
// virtual time from the save until the new store is on flash. A look-up that misses in a full
// store (every record scanned): host time per look-up. Each figure comes from one boot of the
// firmware under the supervisor, as its result.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "keys/keystore.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "storage/lbm.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"

namespace {

constexpr u16 FIRST_SLN = 20;
constexpr u32 LOOKUPS = 20000;

// Set by the parent before each boot, so that every boot stores key bytes the store lacks.
u32 g_boot;

void key_bytes(u8 *out, u32 seed) {
    for (u32 i = 0; i < KEYSTORE_KEY_BYTES; ++i) {
        out[i] = static_cast<u8>(seed * 13 + i * 7 + 1);
    }
}

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

void wait_saved() {
    kthread_delay(1);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

// Runs fn in the PERS task (the key store's owner) and waits until it has run.
void in_pers(void (*fn)(void)) {
    static KSem done;
    static void (*call)(void);
    ksem_init(&done, 0);
    call = fn;
    msg_alloc_call(TASK_PERS, [](void *) {
        call();
        ksem_post(&done);
    }, sizeof(int));
    msg_post(TASK_PERS);
    ksem_wait(&done);
}

// Every table record a traffic key.
int fill_store() {
    loaded();
    in_pers([] {
        u8 key[KEYSTORE_KEY_BYTES];
        for (u16 n = 0; n < KEYSTORE_TABLE_RECORDS; ++n) {
            key_bytes(key, n);
            const KeyRecord *r = nullptr;
            keystore_store_key(&r, 1, KEY_ALG_AES256, static_cast<u16>(FIRST_SLN + n), n,
                               KEY_KIND_TRAFFIC, key, sizeof key, nullptr, 0);
        }
        keystore_save();
    });
    wait_saved();
    kthread_delay(2 * KCLOCK_TICKS_PER_S);  // the write-back and background erase settle
    return 0;
}

void change_one_key_and_save() {
    u8 key[KEYSTORE_KEY_BYTES];
    key_bytes(key, 1000 + g_boot);
    // The store is full: the key's record is erased and the new key takes its place.
    const KeyRecord *r = nullptr;
    if (keystore_find_key(&r, FIRST_SLN + 66, 0, KEY_LOOKUP_ANY, KEYSET_STATE_ANY)) {
        keystore_erase_record(r);
    }
    keystore_store_key(&r, 1, KEY_ALG_AES256, FIRST_SLN + 66, 66, KEY_KIND_TRAFFIC, key,
                       sizeof key, nullptr, 0);
    keystore_save();
}

u32 pages_written() {
    LbmStats s{};
    lbm_stats(&s);
    return s.pages_written;
}

// Waits (at most 10 s) until the block manager has written a page since pages_before.
void wait_for_flash(u32 pages_before) {
    wait_saved();
    for (u32 i = 0; i < 10 * KCLOCK_TICKS_PER_S && pages_written() == pages_before; ++i) {
        kthread_delay(1);
    }
}

// The boot's result: pages written | word programs << 12.
int save_flash() {
    loaded();
    kthread_delay(2 * KCLOCK_TICKS_PER_S);
    const u32 before = pages_written();
    cfi_flash_model_clear_counts();
    in_pers(change_one_key_and_save);
    wait_for_flash(before);
    kthread_delay(2 * KCLOCK_TICKS_PER_S);  // the write-back and background erase settle
    return static_cast<int>((pages_written() - before) | cfi_flash_model_programs() << 12);
}

// The boot's result: virtual microseconds from the save's start until its first page is on flash.
int save_time() {
    loaded();
    kthread_delay(2 * KCLOCK_TICKS_PER_S);
    const u32 before = pages_written();
    const u64 start = khw_now_ns();
    in_pers(change_one_key_and_save);
    wait_for_flash(before);
    return static_cast<int>((khw_now_ns() - start) / 1000);
}

// The boot's result: host nanoseconds per look-up of a key id no record holds.
int lookup_miss() {
    loaded();
    static int ns_per_lookup;
    in_pers([] {
        const auto start = std::chrono::steady_clock::now();
        u32 found = 0;
        for (u32 i = 0; i < LOOKUPS; ++i) {
            const KeyRecord *r = nullptr;
            found += keystore_find_key_by_algid(&r, KEY_ALG_AES256, 0xFFF0, KEY_LOOKUP_ANY_ALL,
                                                KEYSET_STATE_ANY)
                         ? 1
                         : 0;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        ns_per_lookup = found != 0 ? -1 : static_cast<int>(ns / LOOKUPS);
    });
    return ns_per_lookup;
}

bool filled(benchmark::State &state, sim::Board &board) {
    if (board.boot(fill_store).ended != sim::Ended::RETURNED) {
        state.SkipWithError("filling the store failed");
        return false;
    }
    return true;
}

void BM_KeystoreSaveOfOneChangedKey(benchmark::State &state) {
    sim::Board board;
    if (!filled(state, board)) {
        return;
    }
    double pages = 0;
    double programs = 0;
    double micros = 0;
    for (auto _ : state) {
        ++g_boot;
        const sim::Boot flash = board.boot(save_flash);
        ++g_boot;
        const sim::Boot time = board.boot(save_time);
        if (flash.ended != sim::Ended::RETURNED || time.ended != sim::Ended::RETURNED) {
            state.SkipWithError("a measuring boot failed");
            return;
        }
        pages += flash.code & 0xFFF;
        programs += flash.code >> 12;
        micros += time.code;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pages_per_save"] = pages / n;
    state.counters["flash_programs_per_save"] = programs / n;
    state.counters["virtual_ms_to_flash"] = micros / n / 1000.0;
    state.counters["bytes_per_save"] = KEYSTORE_TABLE_RECORDS * 74 + KEYSTORE_KEYSETS * 8;
}
BENCHMARK(BM_KeystoreSaveOfOneChangedKey)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystoreLookupMissInAFullStore(benchmark::State &state) {
    sim::Board board;
    if (!filled(state, board)) {
        return;
    }
    double ns = 0;
    for (auto _ : state) {
        const sim::Boot b = board.boot(lookup_miss);
        if (b.ended != sim::Ended::RETURNED || static_cast<int>(b.code) < 0) {
            state.SkipWithError("the look-up boot failed or found a key");
            return;
        }
        ns += static_cast<int>(b.code);
    }
    state.counters["ns_per_lookup"] = ns / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KeystoreLookupMissInAFullStore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

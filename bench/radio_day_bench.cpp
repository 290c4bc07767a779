// bench/radio_day_bench.cpp: a busy radio's simulated day. The default radio as `radio
// --simulated` runs it (bench/radio_bench.h), on the default configuration's trunked channel
// among the air's trunked sites (sim/air/scenarios/trunk_sites.air) with only the serving site
// on the air, broadcasting a registration period of one step (30 minutes, so the radio registers
// again every four and a half hours). Once the radio is affiliated, for RADIO_DAY_HOURS
// simulated hours (24 unless the environment says otherwise):
// - every second a GPS fix, an RMC and a GGA sentence on serial port 2 (the GPS receiver's);
// - every minute a CoAP request through the host link's relay (a confirmable GET the radio
//   answers) and a location report job;
// - every 5 minutes a group call: PTT on the panel, the site's grant, 20 s of voice, the key let
//   go, the hang time.
// Status and text messages and scan passes are not in the day yet: the radio has none to send.
//
// Counters (the child measures the day itself, from the affiliation on):
//   wall_s, radio_s_per_wall_s, cpu_s   the day's wall time, speed and CPU time;
//   calls, calls_granted, calls_held     group calls begun, transmitting 1 s after the key, and
//                                        still transmitting just before the key is let go;
//   coap_answered, reports_done          of the requests and report jobs made;
//   fixes_valid                          seconds in which the radio held a valid fix;
//   mbox_peak_pct                        the fullest mailbox's most units in use, % of its size;
//   heap_*                               the checked heap's live bytes, from the level after
//                                        warm-up calls made before the day: the first call's
//                                        owners create their timers and records at their first
//                                        use and keep them for the next (one time, not a leak),
//                                        and the application interface's saved voice sessions
//                                        fill up;
//   nv_*, flash_erases, evlog_*          the flash-wear figures; evlog_line_N the events of line N
//                                        made in the day (the closing lines list them as well).
// The closing lines print the figures per task, per pool, per NV item and per flash block.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/api_voice.h"
#include "bench/radio_bench.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/locrep.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/uart_model.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app_gcall.h"
#include "sim/air/site.h"
#include "sim/panel.h"
#include "storage/evlog.h"
#include "storage/nv_store.h"
#include "tests/support/trunk_boot.h"

void radio_day_lwip_heap(u32 *max, u32 *avail);
bool radio_day_lwip_pool(u32 i, char *name, u32 name_size, u32 *max, u32 *avail);

namespace {

constexpr unsigned GPS_UNIT = 1;  // serial port 2
constexpr u32 MAX_HOURS = 48;
constexpr u32 CALL_EVERY_S = 300;
constexpr u32 VOICE_S = 20;
constexpr u32 CALL_CHECK_S = 60;  // after the key is let go: back on control, heap settled
constexpr u32 MEMP_KEPT = 32;
constexpr u32 EVENT_KINDS = 64;

struct TaskFigures {
    char name[24];
    u16 size;
    u16 high_water;
};
struct PoolFigures {
    char name[24];
    u32 max;
    u32 avail;
};
struct Figures {
    u32 step;  // how far the scenario came
    double wall_s, radio_s, cpu_s;
    u32 hours;
    u32 calls, calls_granted, calls_back, calls_held;
    u32 coap_sent, coap_answered;
    u32 reports_started, reports_done, reports_ok;
    u32 fixes_valid, seconds;
    TaskFigures task[TASK_COUNT];
    u32 heap_at_affiliation, heap_start, heap_end, heap_high, heap_after_call_max_growth;
    u32 calls_heap_grew;  // calls after which the heap stood higher than before them
    u32 lwip_heap_max, lwip_heap_avail;
    PoolFigures pool[MEMP_KEPT];
    u32 pools;
    // NV items: writes in the fullest hour, writes in the day, writes that changed nothing, the
    // shortest gap between two writes of the item (s), its last write's time.
    u32 nv_hour_max[NV_ITEM_COUNT];
    u32 nv_this_hour[NV_ITEM_COUNT];
    u32 nv_total[NV_ITEM_COUNT];
    u32 nv_unchanged[NV_ITEM_COUNT];
    u32 nv_unchanged_boot[NV_ITEM_COUNT];  // the day's boot from its start, and the next start
    double nv_min_gap_s[NV_ITEM_COUNT];
    double nv_last_s[NV_ITEM_COUNT];
    bool counting;
    u32 block_erases[CFI_FLASH_BLOCKS];
    u32 erases;
    u32 evlog_made, evlog_kept_start, evlog_kept_end;
    // The events made in the day, by event line (the most frequent EVENT_KINDS kept).
    struct EventKind {
        s32 line;
        u32 count;
    } event[EVENT_KINDS];
    u32 event_kinds;
};
Figures *shared() { return radio_bench::shared_page<Figures>(); }
Figures *const g_at_start = shared();

u16 g_coap_port;  // the relay's host port, set before the boot

u32 day_hours() {
    const char *h = std::getenv("RADIO_DAY_HOURS");
    const u32 n = h != nullptr ? static_cast<u32>(std::atoi(h)) : 24;
    return std::clamp<u32>(n, 1, MAX_HOURS);
}

}  // namespace

// Every NV write counted: per item and hour, and whether it changed the item.
extern "C" void __real__Z8nv_writejPKvj(u32 item, const void *data, u32 length);
extern "C" void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    Figures &f = *shared();
    static u8 before[5400];  // the largest item
    const bool same = item < NV_ITEM_COUNT && length <= sizeof before &&
                      nv_read(item, before, length) == 1 && std::memcmp(before, data, length) == 0;
    if (item < NV_ITEM_COUNT) {
        f.nv_unchanged_boot[item] += same ? 1 : 0;
    }
    if (f.counting && item < NV_ITEM_COUNT) {
        const double now = radio_bench::radio_s();
        if (f.nv_total[item] > 0) {
            f.nv_min_gap_s[item] = std::min(f.nv_min_gap_s[item], now - f.nv_last_s[item]);
        } else {
            f.nv_min_gap_s[item] = 1e9;
        }
        f.nv_last_s[item] = now;
        ++f.nv_total[item];
        ++f.nv_this_hour[item];
        f.nv_unchanged[item] += same ? 1 : 0;
    }
    __real__Z8nv_writejPKvj(item, data, length);
}

// Every event made in the day, counted by its line.
void count_event(s32 line) {
    Figures &f = *shared();
    if (!f.counting) {
        return;
    }
    for (u32 i = 0; i < f.event_kinds; ++i) {
        if (f.event[i].line == line) {
            ++f.event[i].count;
            return;
        }
    }
    if (f.event_kinds < EVENT_KINDS) {
        f.event[f.event_kinds++] = {line, 1};
    }
}
extern "C" void __real__Z12evlog_recordiPKvjj(s32 line, const void *pc, u32 aux1, u32 aux2);
extern "C" void __wrap__Z12evlog_recordiPKvjj(s32 line, const void *pc, u32 aux1, u32 aux2) {
    count_event(line);
    __real__Z12evlog_recordiPKvjj(line, pc, aux1, aux2);
}
extern "C" void __real__Z18evlog_record_inputiPKvjj(s32 line, const void *pc, u32 aux1, u32 aux2);
extern "C" void __wrap__Z18evlog_record_inputiPKvjj(s32 line, const void *pc, u32 aux1, u32 aux2) {
    count_event(line);
    __real__Z18evlog_record_inputiPKvjj(line, pc, aux1, aux2);
}

namespace {

// "$BODY*CS\r\n".
std::string nmea(const std::string &body) {
    u8 cs = 0;
    for (const char c : body) {
        cs ^= static_cast<u8>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", cs);
    return "$" + body + tail;
}

void send_fix(u32 second) {
    char hms[8];
    std::snprintf(hms, sizeof hms, "%02u%02u%02u", (second / 3600) % 24, (second / 60) % 60,
                  second % 60);
    const std::string text =
        nmea(std::string("GPRMC,") + hms + ",A,4807.0380,N,01131.5210,E,012.5,084.4,090324,003.1,W") +
        nmea(std::string("GPGGA,") + hms + ",4807.0380,N,01131.5210,E,1,08,0.9,545.4,M,46.9,M,,");
    uart_model_test_inject(GPS_UNIT, text.data(), text.size());
}

// A confirmable GET of /nope through the relay; the answer is looked for at the next request.
struct Coap {
    int fd = -1;
    u16 mid = 1;
};
Coap g_coap;

void coap_take_answers() {
    u8 buffer[512];
    while (recv(g_coap.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        ++shared()->coap_answered;
    }
}

void coap_request() {
    if (g_coap.fd < 0) {
        g_coap.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    coap_take_answers();
    const u8 request[] = {0x40, 0x01, static_cast<u8>(g_coap.mid >> 8), static_cast<u8>(g_coap.mid),
                          0xB4, 'n', 'o', 'p', 'e'};
    ++g_coap.mid;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(g_coap_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sendto(g_coap.fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&to),
               sizeof to) == sizeof request) {
        ++shared()->coap_sent;
    }
}

void location_report() {
    msg_post_call(TASK_PERS, [](void *) {
        const u8 started = locrep_request_report(
            [](u32 success) {
                ++shared()->reports_done;
                shared()->reports_ok += success != 0 ? 1 : 0;
            },
            2, 0, 1, "BENCHDAY");
        shared()->reports_started += started != 0 ? 1 : 0;
    });
}

u32 heap_live() {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_bytes;
}

bool transmitting() {
    return in_task(TASK_PERS, [] { return p25app_gcall_state(); }) == GCALL_TRANSMITTING;
}

void close_hour(Figures &f) {
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        f.nv_hour_max[i] = std::max(f.nv_hour_max[i], f.nv_this_hour[i]);
        f.nv_this_hour[i] = 0;
    }
    ++f.hours;
}

void collect(Figures &f) {
    for (u32 t = 0; t < TASK_COUNT; ++t) {
        std::snprintf(f.task[t].name, sizeof f.task[t].name, "%s", kTaskTable[t].name);
        if (kTaskTable[t].mailbox_storage != nullptr) {
            f.task[t].size = task_mailbox(t)->size;
            f.task[t].high_water = task_mailbox(t)->high_water;
        }
    }
    MemHeapStats s{};
    mem_heap_stats(&s);
    f.heap_end = s.live_bytes;
    f.heap_high = s.highest_live_bytes;
    radio_day_lwip_heap(&f.lwip_heap_max, &f.lwip_heap_avail);
    for (f.pools = 0; f.pools < MEMP_KEPT; ++f.pools) {
        PoolFigures &p = f.pool[f.pools];
        if (!radio_day_lwip_pool(f.pools, p.name, sizeof p.name, &p.max, &p.avail)) {
            break;
        }
    }
    for (u32 b = 0; b < CFI_FLASH_BLOCKS; ++b) {
        f.block_erases[b] = cfi_flash_model_block_erases(b) - f.block_erases[b];
    }
    f.erases = 0;
    for (u32 b = 0; b < CFI_FLASH_BLOCKS; ++b) {
        f.erases += f.block_erases[b];
    }
    f.evlog_made = evlog_test_count() - f.evlog_made;
    f.evlog_kept_end = static_cast<u32>(evlog_count_records());
}

int busy_day() {
    using namespace radio_bench;
    Figures &f = *shared();
    if (!boot_settled()) {
        return 1;
    }
    std::string reply;
    for (const char *line : {"site silence 0 on", "site silence 2 on", "site period 1 1"}) {
        if (!sim::air::command(line, &reply)) {
            return 2;
        }
    }
    if (!affiliate_on_trunked_channel()) {
        return 3;
    }
    f.step = 1;
    const u32 hours = day_hours();
    const u32 seconds = hours * 3600;
    // The starting points of the counts.
    for (u32 b = 0; b < CFI_FLASH_BLOCKS; ++b) {
        f.block_erases[b] = cfi_flash_model_block_erases(b);
    }
    f.heap_at_affiliation = heap_live();
    // Calls before the day: a call's owners create their timers and the session its records once,
    // at their first use, and keep them; the application interface keeps the last
    // API_VOICE_SAVED_MAX sessions beside the current one, each with its resources, so its heap
    // is steady only from the call after those. The heap's start level is read after them.
    for (u32 call = 0; call < API_VOICE_SAVED_MAX + 1; ++call) {
        sim::panel::press("PTT");
        delay_ms(VOICE_S * 1000);
        sim::panel::release("PTT");
        delay_ms(CALL_CHECK_S * 1000);
    }
    f.evlog_made = evlog_test_count();
    f.evlog_kept_start = static_cast<u32>(evlog_count_records());
    f.heap_start = heap_live();
    f.counting = true;
    const double w0 = wall_s();
    const double r0 = radio_s();
    const double c0 = cpu_s();
    u32 heap_before_call = 0;
    for (u32 second = 0; second < seconds; ++second) {
        send_fix(second);
        const u32 in_call = second % CALL_EVERY_S;
        if (second % 60 == 40) {
            coap_request();
        }
        if (second % 60 == 50) {
            location_report();
        }
        if (in_call == 0) {
            heap_before_call = heap_live();
            sim::panel::press("PTT");
            ++f.calls;
        } else if (in_call == 1 && transmitting()) {
            ++f.calls_granted;
        } else if (in_call == VOICE_S - 1 && transmitting()) {
            ++f.calls_held;
        } else if (in_call == VOICE_S) {
            sim::panel::release("PTT");
        } else if (in_call == VOICE_S + CALL_CHECK_S) {
            f.calls_back += affiliated() ? 1 : 0;
            const u32 now = heap_live();
            if (now > heap_before_call) {
                ++f.calls_heap_grew;
                f.heap_after_call_max_growth =
                    std::max(f.heap_after_call_max_growth, now - heap_before_call);
            }
        }
        delay_ms(1000);
        GpsFix fix{};
        f.fixes_valid += gps_get_current_fix(&fix) == 1 ? 1 : 0;
        ++f.seconds;
        if ((second + 1) % 3600 == 0) {
            close_hour(f);
        }
    }
    f.counting = false;
    f.wall_s = wall_s() - w0;
    f.radio_s = radio_s() - r0;
    f.cpu_s = cpu_s() - c0;
    coap_take_answers();
    collect(f);
    f.step = 2;
    return 0;
}

void print_figures(const Figures &f) {
    std::printf("\nday of %u h: %.1f s wall, %.1f s CPU, %.0f simulated s per wall s\n", f.hours,
                f.wall_s, f.cpu_s, f.radio_s / f.wall_s);
    std::printf("group calls %u: transmitting 1 s after the key %u, still at %u s %u, affiliated "
                "after %u; CoAP %u sent, %u answered; location reports %u started, %u done, %u "
                "sent; valid fix %u of %u s\n",
                f.calls, f.calls_granted, VOICE_S - 1, f.calls_held, f.calls_back, f.coap_sent, f.coap_answered,
                f.reports_started, f.reports_done, f.reports_ok, f.fixes_valid, f.seconds);
    std::printf("mailboxes (most units in use / size):\n");
    for (const TaskFigures &t : f.task) {
        if (t.size != 0) {
            std::printf("  %-22s %5u / %5u  %5.1f %%\n", t.name, t.high_water, t.size,
                        100.0 * t.high_water / t.size);
        }
    }
    std::printf("checked heap: live %u bytes at the affiliation, %u after the warm-up calls (the "
                "day's start), %u at the end, highest %u; growth a minute after a call at most %u "
                "(%u calls of %u grew it)\n",
                f.heap_at_affiliation, f.heap_start, f.heap_end, f.heap_high,
                f.heap_after_call_max_growth, f.calls_heap_grew, f.calls);
    std::printf("IP stack heap: highest %u of %u bytes; pools (highest / available):\n",
                f.lwip_heap_max, f.lwip_heap_avail);
    for (u32 i = 0; i < f.pools; ++i) {
        if (f.pool[i].max != 0) {
            std::printf("  %-22s %5u / %5u\n", f.pool[i].name, f.pool[i].max, f.pool[i].avail);
        }
    }
    std::printf("NV writes (item: fullest hour, day, unchanged, shortest gap s):\n");
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        if (f.nv_total[i] != 0) {
            std::printf("  item %3u: %4u/h %6u/day %6u unchanged  %8.1f s\n", i, f.nv_hour_max[i],
                        f.nv_total[i], f.nv_unchanged[i],
                        f.nv_total[i] > 1 ? f.nv_min_gap_s[i] : 0.0);
        }
    }
    std::printf("flash erases in the day: %u", f.erases);
    for (u32 b = 0; b < CFI_FLASH_BLOCKS; ++b) {
        if (f.block_erases[b] != 0) {
            std::printf("%s block %u: %u", b == 0 ? "" : ",", b, f.block_erases[b]);
        }
    }
    std::printf("\nevent log: %u events made in the day; %u records kept at the start, %u at "
                "the end; events by line (made in the day):\n",
                f.evlog_made, f.evlog_kept_start, f.evlog_kept_end);
    Figures::EventKind kinds[EVENT_KINDS];
    std::copy(f.event, f.event + f.event_kinds, kinds);
    std::sort(kinds, kinds + f.event_kinds,
              [](const Figures::EventKind &a, const Figures::EventKind &b) { return a.count > b.count; });
    for (u32 i = 0; i < f.event_kinds; ++i) {
        std::printf("  %6d: %u\n", kinds[i].line, kinds[i].count);
    }
}

void BM_RadioBusyDay(benchmark::State &state) {
    sim::BoardOptions o = radio_bench::program_options();
    o.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
    o.uarts[GPS_UNIT] = {UartFarKind::TEST, 0, false, nullptr};
    sim::Board board(o);
    if (codeplug::program(board, codeplug::default_images()).ended != sim::Ended::RETURNED) {
        state.SkipWithError("programming the configuration failed");
        return;
    }
    g_coap_port = board.hostlink()->coap_port();
    Figures &f = *g_at_start;
    for (auto _ : state) {
        std::memset(&f, 0, sizeof f);
        const sim::Boot b = board.boot(busy_day);
        if (b.ended != sim::Ended::RETURNED || b.code != 0) {
            state.SkipWithError(("the boot ended " + std::string(boot_end_name(b.ended)) +
                                 " code " + std::to_string(b.code) + " at step " +
                                 std::to_string(f.step))
                                    .c_str());
            return;
        }
        state.SetIterationTime(f.wall_s);
    }
    // The radio switched on again after its day: what a start writes is on flash by now, so a
    // start that rewrites it unchanged shows in the unchanged writes' count.
    board.power_cycle();
    if (board.boot([]() -> int { return boot_settled() ? 0 : 1; }).ended != sim::Ended::RETURNED) {
        state.SkipWithError("the start after the day failed");
        return;
    }
    u32 mbox_peak = 0;
    for (const TaskFigures &t : f.task) {
        if (t.size != 0) {
            mbox_peak = std::max(mbox_peak, 100u * t.high_water / t.size);
        }
    }
    u32 nv_hour_max = 0;
    u32 nv_unchanged = 0;
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        nv_hour_max = std::max(nv_hour_max, f.nv_hour_max[i]);
        nv_unchanged += f.nv_unchanged[i];
    }
    state.counters["wall_s"] = f.wall_s;
    state.counters["radio_s_per_wall_s"] = f.radio_s / f.wall_s;
    state.counters["cpu_s"] = f.cpu_s;
    state.counters["calls"] = f.calls;
    state.counters["calls_granted"] = f.calls_granted;
    state.counters["calls_held"] = f.calls_held;
    state.counters["coap_answered"] = f.coap_answered;
    state.counters["reports_done"] = f.reports_done;
    state.counters["mbox_peak_pct"] = mbox_peak;
    state.counters["heap_call_growth"] = f.heap_after_call_max_growth;
    state.counters["heap_day_growth"] = f.heap_end > f.heap_start ? f.heap_end - f.heap_start : 0;
    state.counters["nv_item_hour_max"] = nv_hour_max;
    state.counters["nv_unchanged"] = nv_unchanged;
    state.counters["flash_erases"] = f.erases;
    state.counters["evlog_made"] = f.evlog_made;
    for (u32 i = 0; i < f.event_kinds; ++i) {
        state.counters["evlog_line_" + std::to_string(f.event[i].line)] = f.event[i].count;
    }
    print_figures(f);
    // A write that changed nothing wears the flash for nothing (the day's start and the start
    // after the day count too): the smoke test fails on it.
    u32 unchanged_boot = 0;
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        unchanged_boot += f.nv_unchanged_boot[i];
    }
    std::printf("NV writes that changed nothing: %u", unchanged_boot);
    for (u32 i = 0; i < NV_ITEM_COUNT; ++i) {
        if (f.nv_unchanged_boot[i] != 0) {
            std::printf(" item %u: %u", i, f.nv_unchanged_boot[i]);
        }
    }
    std::printf("\n");
}
BENCHMARK(BM_RadioBusyDay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

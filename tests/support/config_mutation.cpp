// tests/support/config_mutation.cpp
#include "tests/support/config_mutation.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "runtime/task.h"
#include "services/pers_state.h"
#include "sim/codeplug/program.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/ui_engine.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace cfgmut {

namespace {

using codeplug::Database;
using codeplug::Description;
using codeplug::Group;
using codeplug::Record;

constexpr u32 MAX_INSTANCE_BITS = 4095;

// Draws from the seed's sequence: the same numbers in every build (std::mt19937_64 is fixed by
// the standard; the distributions are not, so none is used).
class Draw {
  public:
    explicit Draw(u64 seed) : engine_(seed) {}
    u64 below(u64 n) { return n == 0 ? 0 : engine_() % n; }
    u32 bits(u32 width) { return static_cast<u32>(engine_()) & mask(width); }
    static u32 mask(u32 width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

  private:
    std::mt19937_64 engine_;
};

u32 field_bits(const Group &g) { return g.length_bytes * 8u + u32{g.count} * g.width; }

// The instance size and prefix bytes the groups need (a larger size given stays).
void refit(Record *r) {
    u32 end = 0;
    for (const Group &g : r->groups) {
        end += g.n * field_bits(g);
    }
    r->instance_bits = static_cast<u16>(std::max<u32>(r->instance_bits, std::min<u32>(end, 0xFFFF)));
    if (end > r->instance_bits) {
        r->instance_bits = 0xFFFF;  // refused by the check below: drawn again
    }
    r->prefix_bytes = static_cast<u8>(std::max<size_t>(r->prefix_bytes, r->groups.size()));
}

bool fits(const Description &d) {
    for (const Database &db : d) {
        for (const Record &r : db.records) {
            if (r.instance_bits > MAX_INSTANCE_BITS) {
                return false;
            }
        }
    }
    codeplug::Images images;
    std::string error;
    return codeplug::build_all(d, &images, &error);
}

std::string where(u32 n, const Record &r) {
    return "db" + std::to_string(n) + " record " + std::to_string(r.number);
}

std::string list(const std::vector<u32> &v) {
    std::ostringstream o;
    for (size_t i = 0; i < v.size() && i < 6; ++i) {
        o << (i ? "," : "") << v[i];
    }
    if (v.size() > 6) {
        o << ",...";
    }
    return "{" + o.str() + "}";
}

enum class Kind : u32 {
    ZERO, MAX, RANDOM, SMALL, PAST_END, CUT_LIST, COUNT, FIELDS, INSTANCE, RECORD, COUNT_OF
};

struct Picked {
    u32 n;
    Record *record;
};

// A record of a present database, weighted by how many records each database holds; null when
// there is none. The info records are left alone: a database whose info record fails the check
// stays closed and the radio waits in the programming mode, by design.
Picked pick_record(Description *d, Draw *draw, bool with_instances) {
    std::vector<Picked> all;
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (!(*d)[n].present) {
            continue;
        }
        for (Record &r : (*d)[n].records) {
            if (r.number == DB_DESCRIPTORS[n].info_record) {
                continue;  // its check decides whether the database opens at all
            }
            if (!with_instances || (!r.instances.empty() && !r.groups.empty())) {
                all.push_back({n, &r});
            }
        }
    }
    if (all.empty()) {
        return {0, nullptr};
    }
    return all[draw->below(all.size())];
}

// One change; an empty text when the kind found nothing to change.
std::string change(Description *d, Kind kind, Draw *draw) {
    Picked p = pick_record(d, draw, kind != Kind::RECORD);
    if (p.record == nullptr) {
        return "";
    }
    Record &r = *p.record;
    switch (kind) {
    case Kind::ZERO:
    case Kind::MAX:
    case Kind::RANDOM:
    case Kind::SMALL:
    case Kind::PAST_END: {
        const u32 k = static_cast<u32>(draw->below(r.instances.size()));
        const Group &g = r.groups[draw->below(r.groups.size())];
        const u8 field = static_cast<u8>(g.first + draw->below(g.n));
        std::vector<u32> &v = r.instances[k][field];
        const std::vector<u32> before = v;
        if (v.empty()) {
            v.assign(g.length_bytes != 0 ? 1 : g.count, 0);
        }
        u32 past = 0;
        if (kind == Kind::PAST_END) {
            const Database &db = (*d)[p.n];
            const Record &other = db.records[draw->below(db.records.size())];
            past = static_cast<u32>(other.instances.size() + draw->below(3));
        }
        for (u32 &e : v) {
            switch (kind) {
            case Kind::ZERO: e = 0; break;
            case Kind::MAX: e = Draw::mask(g.width); break;
            case Kind::RANDOM: e = draw->bits(g.width); break;
            case Kind::SMALL: e = static_cast<u32>(draw->below(4)); break;
            default: e = past & Draw::mask(g.width); break;
            }
        }
        static const char *const kNames[] = {"zeroed", "maxed", "randomised", "small", "past the end"};
        return where(p.n, r) + " instance " + std::to_string(k) + " field " +
               std::to_string(field) + " " + kNames[static_cast<u32>(kind)] + ": " +
               list(before) + " -> " + list(v);
    }
    case Kind::CUT_LIST: {
        std::vector<const Group *> prefixed;
        for (const Group &g : r.groups) {
            if (g.length_bytes != 0) {
                prefixed.push_back(&g);
            }
        }
        if (prefixed.empty()) {  // no list of elements: the record's instances are cut short
            const size_t keep = draw->below(r.instances.size());
            const size_t was = r.instances.size();
            r.instances.resize(keep);
            return where(p.n, r) + " instances cut from " + std::to_string(was) + " to " +
                   std::to_string(keep);
        }
        const Group &g = *prefixed[draw->below(prefixed.size())];
        const u8 field = static_cast<u8>(g.first + draw->below(g.n));
        const u32 k = static_cast<u32>(draw->below(r.instances.size()));
        std::vector<u32> &v = r.instances[k][field];
        const size_t was = v.size();
        v.resize(draw->below(was + 1));
        return where(p.n, r) + " instance " + std::to_string(k) + " field " +
               std::to_string(field) + " list cut from " + std::to_string(was) + " to " +
               std::to_string(v.size());
    }
    case Kind::COUNT: {
        Group &g = r.groups[draw->below(r.groups.size())];
        const u16 was = g.count;
        const u16 choices[] = {0, 2, static_cast<u16>(was + 1),
                               static_cast<u16>(was > 0 ? was - 1 : 3)};
        g.count = choices[draw->below(4)];
        if (g.count == was) {
            g.count = static_cast<u16>(was + 1);
        }
        if (g.count > 255) {
            g.count = 255;
        }
        for (auto &instance : r.instances) {
            for (u32 f = g.first; f < u32{g.first} + g.n; ++f) {
                const auto it = instance.find(static_cast<u8>(f));
                if (it != instance.end() && it->second.size() > g.count) {
                    it->second.resize(g.count);
                }
            }
        }
        refit(&r);
        return where(p.n, r) + " fields " + std::to_string(g.first) + "-" +
               std::to_string(g.first + g.n - 1) + " count " + std::to_string(was) + " -> " +
               std::to_string(g.count);
    }
    case Kind::FIELDS: {
        const Group g = r.groups.back();
        r.groups.pop_back();
        for (auto &instance : r.instances) {
            for (u32 f = g.first; f < u32{g.first} + g.n; ++f) {
                instance.erase(static_cast<u8>(f));
            }
        }
        return where(p.n, r) + " fields " + std::to_string(g.first) + "-" +
               std::to_string(g.first + g.n - 1) + " made absent";
    }
    case Kind::INSTANCE: {
        const size_t k = draw->below(r.instances.size());
        r.instances.erase(r.instances.begin() + static_cast<std::ptrdiff_t>(k));
        return where(p.n, r) + " instance " + std::to_string(k) + " removed";
    }
    case Kind::RECORD: {
        Database &db = (*d)[p.n];
        const std::string what = where(p.n, r) + " removed";
        db.records.erase(std::find_if(db.records.begin(), db.records.end(),
                                      [&](const Record &x) { return &x == &r; }));
        return what;
    }
    default:
        return "";
    }
}

// The image of the scenario's results, shared with the boot (a child process).
struct Shared {
    u32 home;
    u32 seen;
    u32 home_ms;
    u32 mode;    // the UI mode at the end
    u32 screen;  // the active screen at the end
    u32 halted;  // the start decision halted the radio
    u32 fault;   // and its fault
};
s32 g_expect_line;
void (*g_after_home)(void);


int home_scenario() {
    Shared &s = *shared_page<Shared>();
    // The tasks are released first: posting to a task before would reach no mailbox.
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    u32 settle_end = 0;
    for (u32 t = 0; t < HOME_WAIT_MS + HOME_SETTLE_MS; t += KCLOCK_TICK_MS) {
        kthread_delay(1);
        if (g_expect_line != 0 && s.seen == 0 && evlog_test_seen(g_expect_line)) {
            s.seen = 1;
        }
        if (s.home == 0 && t % 100 == 0 && home_is_up()) {
            s.home = 1;
            s.home_ms = t;
            settle_end = t + HOME_SETTLE_MS;
            if (g_after_home != nullptr) {
                in_task(TASK_UIMMI_ENGINE, [] { g_after_home(); });
            }
        }
        if (s.home == 0 && t >= HOME_WAIT_MS) {
            break;
        }
        if (s.home != 0 && t >= settle_end) {
            break;
        }
    }
    if (g_expect_line != 0 && s.seen == 0 && evlog_test_seen(g_expect_line)) {
        s.seen = 1;
    }
    s.mode = ui_get_mode();
    s.screen = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    s.fault = in_task(TASK_PERS, [] { return pers_startup_fault(); });
    s.halted = in_task(TASK_PERS, [] { return pers_start_mode() == PERS_MODE_HALTED ? 1u : 0u; });
    return 0;
}

}  // namespace

bool home_is_up() {
    if (ui_get_mode() != UI_MODE_NORMAL) {
        return false;
    }
    return in_task(TASK_UIMMI_ENGINE, [] {
               return scr_active_screen_id() == SCR_SCREEN_HOME && home_window() != nullptr
                          ? 1u
                          : 0u;
           }) != 0;
}

Description default_description() {
    Description d;
    std::string error;
    if (!codeplug::parse(codeplug::default_text(), &d, &error)) {
        throw std::runtime_error("default configuration: " + error);
    }
    return d;
}

Mutated mutate(const Description &base, u64 seed) {
    Draw draw(seed);
    Mutated m{base, {}};
    const u32 changes = 1 + static_cast<u32>(draw.below(4));
    for (u32 i = 0; i < changes; ++i) {
        for (u32 attempt = 0; attempt < 20; ++attempt) {
            Description next = m.description;
            const Kind kind = static_cast<Kind>(draw.below(static_cast<u32>(Kind::COUNT_OF)));
            const std::string what = change(&next, kind, &draw);
            if (!what.empty() && fits(next)) {
                m.description = std::move(next);
                m.changes.push_back(what);
                break;
            }
        }
    }
    return m;
}

HomeBoot boot_to_home(const codeplug::Images &images, s32 expect_line, void (*after_home)(void)) {
    HomeBoot r;
    Shared &s = *shared_page<Shared>();
    s = Shared{};
    sim::BoardOptions options;
    options.end_at_power_down = true;  // nobody would press the power key again
    sim::Board board(options);
    const sim::Boot programmed = codeplug::program(board, images);
    if (programmed.ended != sim::Ended::RETURNED) {
        r.boot = programmed;
        return r;
    }
    r.programmed = true;
    g_expect_line = expect_line;
    g_after_home = after_home;
    r.boot = board.boot(home_scenario);
    r.home = s.home != 0;
    r.seen = s.seen != 0;
    r.home_ms = s.home_ms;
    r.mode = s.mode;
    r.screen = s.screen;
    r.halted = s.halted != 0 && s.mode == UI_MODE_PROGRAMMING;
    r.fault = s.fault;
    return r;
}

std::string describe(const HomeBoot &b) {
    std::ostringstream o;
    o << (b.programmed ? "" : "programming: ") << boot_end_name(b.boot.ended) << " (0x" << std::hex
      << b.boot.code << std::dec << ")";
    if (b.boot.ended == sim::Ended::POWER_DOWN) {
        o << ", switched itself off";
    }
    if (b.boot.ended == sim::Ended::RETURNED) {
        o << (b.home ? ", home screen after " + std::to_string(b.home_ms) + " ms"
              : b.halted
                  ? ", the programming mode: the start halted (fault " + std::to_string(b.fault) + ")"
                  : ", no home screen (UI mode " + std::to_string(b.mode) + ", screen " +
                        std::to_string(b.screen) + ", start fault " + std::to_string(b.fault) +
                        ")");
    }
    return o.str();
}

}  // namespace cfgmut

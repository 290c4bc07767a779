// tests/support/config_sweep.cpp
#include "tests/support/config_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "radio_hw/rf_vco_cal.h"
#include "console/console.h"
#include "hooks/heap.h"
#include "instrumentation/instr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_state.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "storage/config_db.h"
#include "storage/db_image.h"
#include "tests/support/booted.h"
#include "tests/support/config_mutation.h"
#include "ui/engine/ui_engine.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

namespace cfgsweep {

namespace {

using codeplug::Database;
using codeplug::Description;
using codeplug::Group;
using codeplug::Record;

u32 mask(u32 width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

const Group *group_of(const Record &r, u32 field) {
    for (const Group &g : r.groups) {
        if (field >= g.first && field < u32{g.first} + g.n) {
            return &g;
        }
    }
    return nullptr;
}

Record *record_of(Description *d, u32 db, u32 number) {
    for (Record &r : (*d)[db].records) {
        if (r.number == number) {
            return &r;
        }
    }
    return nullptr;
}

// Applies the case to every instance of its record; true when anything changed.
bool apply(Record *r, const Case &c) {
    const Group *g = group_of(*r, c.field);
    if (g == nullptr) {
        return false;
    }
    bool changed = false;
    for (auto &instance : r->instances) {
        std::vector<u32> &v = instance[c.field];
        const std::vector<u32> before = v;
        switch (c.kind) {
        case Kind::FULL:
        case Kind::OVER: {
            std::vector<u32> full(g->count);
            for (u32 e = 0; e < g->count; ++e) {
                full[e] = before.empty() ? (g->width >= 7 ? 'A' : 1) : before[e % before.size()];
            }
            v = full;
            break;
        }
        default:
            if (g->length_bytes != 0) {
                v.assign(std::max<size_t>(before.size(), 1), c.value);
            } else {
                v.assign(g->count, c.value);
            }
            break;
        }
        // A fixed-count field left out holds zeros: compare with what the writer would write.
        std::vector<u32> was = before;
        if (g->length_bytes == 0) {
            was.resize(g->count, 0);
        }
        changed = changed || was != v || c.kind == Kind::OVER;
    }
    return changed;
}

// Raises the length prefix of the case's field in every instance to one above its capacity.
bool patch_over(std::vector<u8> *image, const Case &c, std::string *error) {
    DbMemImage mem{image->data(), static_cast<u32>(image->size()), (*image)[5], 0};
    const DbSource source = db_mem_source(&mem);
    DbLookupCache cache;
    u32 offset = 0;
    DbRecordHeader h{};
    DbDescriptorWord d{};
    if (!db_cache_start(source, &cache) ||
        db_cache_lookup(source, &cache, db_field_id(c.db, c.record, c.field), &offset, &h, &d) !=
            0 ||
        d.prefix_size == 0) {
        *error = "the list field is not in the image";
        return false;
    }
    for (u32 k = 0; k < h.instance_count; ++k) {
        const u32 position = h.prefix_bytes * 8u + d.bit_offset + k * u32{h.instance_bits};
        db_bits_insert(image->data() + offset + 8 + (position / 16) * 2, position % 16,
                       d.prefix_size * 8u, c.value);
    }
    db_mem_finish(&mem);
    return true;
}

const char *kind_name(Kind k) {
    switch (k) {
    case Kind::ZERO: return "zero";
    case Kind::ONE: return "one";
    case Kind::MAX: return "max";
    case Kind::MISSING: return "past every record";
    case Kind::FULL: return "list at capacity";
    case Kind::OVER: return "list one past capacity";
    }
    return "?";
}

}  // namespace

std::vector<Case> cases(const Description &base) {
    size_t largest = 0;
    for (const Database &db : base) {
        for (const Record &r : db.records) {
            largest = std::max(largest, r.instances.size());
        }
    }
    std::vector<Case> out;
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (!base[n].present) {
            continue;
        }
        for (const Record &r : base[n].records) {
            if (r.number == DB_DESCRIPTORS[n].info_record || r.instances.empty()) {
                continue;  // its check decides whether the database opens at all
            }
            for (const Group &g : r.groups) {
                for (u32 f = g.first; f < u32{g.first} + g.n; ++f) {
                    std::vector<Case> mine;
                    const u8 db = static_cast<u8>(n);
                    const u8 field = static_cast<u8>(f);
                    mine.push_back({db, r.number, field, Kind::ZERO, 0});
                    mine.push_back({db, r.number, field, Kind::ONE, 1});
                    if (mask(g.width) > 1) {
                        mine.push_back({db, r.number, field, Kind::MAX, mask(g.width)});
                    }
                    if (largest > 1 && largest < mask(g.width)) {
                        mine.push_back(
                            {db, r.number, field, Kind::MISSING, static_cast<u32>(largest)});
                    }
                    if (g.length_bytes != 0 && g.count > 0) {
                        mine.push_back({db, r.number, field, Kind::FULL, g.count});
                        if (u32{g.count} + 1 <= mask(g.length_bytes * 8u)) {
                            mine.push_back({db, r.number, field, Kind::OVER, g.count + 1u});
                        }
                    }
                    for (const Case &c : mine) {
                        Record copy = r;
                        if (apply(&copy, c)) {
                            out.push_back(c);
                        }
                    }
                }
            }
        }
    }
    return out;
}

std::string describe(const Case &c) {
    std::ostringstream o;
    o << "db" << u32{c.db} << " record " << u32{c.record} << " field " << u32{c.field} << " = ";
    if (c.kind == Kind::FULL || c.kind == Kind::OVER) {
        o << c.value << " elements";
    } else {
        o << "0x" << std::hex << c.value << std::dec;
    }
    o << " (" << kind_name(c.kind) << ")";
    return o.str();
}

bool images_of(const Description &base, const Case &c, codeplug::Images *images,
               std::string *error) {
    Description d = base;
    Record *r = record_of(&d, c.db, c.record);
    if (r == nullptr) {
        *error = "no such record";
        return false;
    }
    apply(r, c);
    if (!codeplug::build_all(d, images, error)) {
        return false;
    }
    return c.kind != Kind::OVER || patch_over(&(*images)[c.db], c, error);
}

// ---- the tour ---------------------------------------------------------------------------------

namespace {

struct Shared {
    u32 home;
    u32 halted;
    u32 fault;
    u32 lists;
    char list_text[512];  // "405"'s texts, "|" after each
};
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// Every node of the menu tree reachable from the root, built as the menu screen builds it, with
// its label and screen.
void walk_menus() {
    static u8 seen[65536 / 8];
    std::memset(seen, 0, sizeof seen);
    u16 todo[256];
    u32 n = 0;
    todo[n++] = 0;
    seen[0] = 1;
    for (u32 visits = 0; n > 0 && visits < 256; ++visits) {
        const u16 node = todo[--n];
        ScrMenuList list{};
        scr_menu_build_list(node, &list);
        for (u32 i = 0; i < list.count; ++i) {
            const u16 child = list.nodes[i];
            char text[32];
            scr_get_menu_node_text(child, text, sizeof text - 1);
            (void)scr_menu_node_screen(child);
            if ((seen[child / 8] & (1u << (child % 8))) == 0 && n < 256) {
                seen[child / 8] = static_cast<u8>(seen[child / 8] | (1u << (child % 8)));
                todo[n++] = child;
            }
        }
        if (list.nodes != nullptr) {
            mem_free(list.nodes);
        }
    }
}

// The screens of the root menu's visible entries (at most 16), and 0 after the last.
u32 g_screens[17];
void root_screens() {
    std::memset(g_screens, 0, sizeof g_screens);
    ScrMenuList list{};
    scr_menu_build_list(0, &list);
    u32 k = 0;
    for (u32 i = 0; i < list.count && k < 16; ++i) {
        const u32 screen = scr_menu_node_screen(list.nodes[i]);
        if (screen != 0) {
            g_screens[k++] = screen;
        }
    }
    if (list.nodes != nullptr) {
        mem_free(list.nodes);
    }
}

void back_to_home() {
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 6 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(200);
}

u32 g_open;
void open_screen(u32 screen) {
    g_open = screen;
    in_task(TASK_UIMMI_ENGINE, [] { (void)scr_open_local(scr_active_window(), g_open, 0); });
    delay_ms(500);
    back_to_home();
}

int normal_scenario() {
    Shared &s = shared();
    while (msg_seq_current() < MSG_SEQ_RUNNING) {
        kthread_delay(1);
    }
    s.home = wait_for([] { return cfgmut::home_is_up(); }, TOUR_HOME_WAIT_MS) ? 1 : 0;
    s.halted = in_task(TASK_PERS, [] { return pers_start_mode() == PERS_MODE_HALTED ? 1u : 0u; });
    s.fault = in_task(TASK_PERS, [] { return pers_startup_fault(); });
    if (s.home == 0) {
        return 0;
    }
    delay_ms(3'000);  // the channel's selection and load come after the home screen
    in_task(TASK_UIMMI_ENGINE, [] { walk_menus(); });
    in_task(TASK_UIMMI_ENGINE, [] { root_screens(); });
    const u32 fixed[] = {2, 3};  // the channel and zone lists
    for (u32 screen : fixed) {
        open_screen(screen);
    }
    for (u32 i = 0; g_screens[i] != 0; ++i) {
        open_screen(g_screens[i]);
    }
    sim::panel::press("PTT");
    delay_ms(TOUR_CALL_MS);
    sim::panel::release("PTT");
    delay_ms(TOUR_AFTER_CALL_MS);
    return 0;
}

ParsedCommand g_parsed;
volatile u32 g_code = 0xFF;

void capture(ConsoleCommandMessage *reply) {
    if (reply->last_part != 0) {
        g_code = reply->body.code;
        return;
    }
    if (reply->body.arg.tag == CMDARG_TAG_TEXT) {
        Shared &s = shared();
        const size_t used = std::strlen(s.list_text);
        std::snprintf(s.list_text + used, sizeof s.list_text - used, "%s|",
                      reply->body.arg.u.text);
    }
}

// A line typed on the console, as the console hands it to the instrumentation: its final
// answer's code (0xFF: none within 5 s).
u32 type(const char *line) {
    if (con_parse_line(line, &g_parsed) != CON_PARSE_OK) {
        return 0xFE;
    }
    g_code = 0xFF;
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    wait_for([] { return g_code != 0xFF; }, 5000);
    return g_code;
}

int test_start_scenario() {
    Shared &s = shared();
    // Up once its databases are open and the start-up calibration has built the transmitter's
    // table (call control holds the front end until then); a configuration that never gets
    // there is toured all the same.
    wait_for([] {
        return in_task(TASK_PERS, [] { return db_is_open(1) ? 1u : 0u; }) != 0 &&
               in_task(TASK_CP, [] { return rf_tx_sensitivity(851012500) != 0 ? 1u : 0u; }) != 0;
    }, 10'000);
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    kthread_delay(5);
    s.list_text[0] = '\0';
    (void)type("405");
    // "ID(n) VOTE|ID(m) SCAN|...": each list started in turn.
    std::vector<long> ids;
    for (const char *p = std::strstr(s.list_text, "ID("); p != nullptr;
         p = std::strstr(p + 3, "ID(")) {
        ids.push_back(std::strtol(p + 3, nullptr, 10));
    }
    s.lists = static_cast<u32>(ids.size());
    for (long id : ids) {
        char line[24];
        std::snprintf(line, sizeof line, "405 %ld", id);
        (void)type(line);
        delay_ms(TOUR_LIST_MS);
    }
    for (u32 list = 1; list <= 3; ++list) {
        char line[24];
        std::snprintf(line, sizeof line, "404 %u", static_cast<unsigned>(list));
        (void)type(line);
        (void)type("400 1");
        delay_ms(500);
    }
    (void)type("760");
    delay_ms(1'000);
    return 0;
}

bool boot_sound(const sim::Boot &b) {
    return b.ended == sim::Ended::RETURNED || b.ended == sim::Ended::POWER_DOWN ||
           b.ended == sim::Ended::LOADER;
}

}  // namespace

bool Tour::sound() const {
    if (!programmed || !boot_sound(normal) || !boot_sound(test_start)) {
        return false;
    }
    return normal.ended != sim::Ended::RETURNED || home ||
           (halted && (fault == PERS_FAULT_NONE || fault == PERS_FAULT_DB0));
}

Tour tour(const codeplug::Images &images) {
    Tour t;
    Shared &s = shared();
    s = Shared{};
    char dir[] = "/tmp/cfgsweep-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return t;
    }
    const std::string state = dir;
    {
        sim::BoardOptions o;
        o.state_dir = state;
        o.end_at_power_down = true;  // nobody would press the power key again
        o.air_scenario = sim::air::default_scenario();
        sim::Board board(o);
        t.normal = codeplug::program(board, images);
        if (t.normal.ended == sim::Ended::RETURNED) {
            t.programmed = true;
            t.normal = board.boot(normal_scenario);
            t.home = s.home != 0;
            t.halted = s.halted != 0;
            t.fault = s.fault;
        }
    }
    if (t.programmed) {
        sim::BoardOptions o;
        o.state_dir = state;
        o.end_at_power_down = true;
        o.air_scenario = sim::air::default_scenario();
        o.boot_mode = '%';
        sim::Board board(o);
        board.power_cycle();
        t.test_start = board.boot(test_start_scenario);
        t.lists = s.lists;
    }
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
    return t;
}

std::string describe(const Tour &t) {
    std::ostringstream o;
    if (!t.programmed) {
        o << "programming: " << boot_end_name(t.normal.ended) << " (0x" << std::hex
          << t.normal.code << std::dec << ")";
        return o.str();
    }
    o << "normal start: " << boot_end_name(t.normal.ended) << " (0x" << std::hex << t.normal.code
      << std::dec << ")";
    if (t.normal.ended == sim::Ended::RETURNED) {
        o << (t.home ? ", home screen"
              : t.halted ? ", the programming mode (fault " + std::to_string(t.fault) + ")"
                         : ", no home screen (start fault " + std::to_string(t.fault) + ")");
    }
    o << "; test start: " << boot_end_name(t.test_start.ended) << " (0x" << std::hex
      << t.test_start.code << std::dec << "), " << t.lists << " lists";
    return o.str();
}

}  // namespace cfgsweep

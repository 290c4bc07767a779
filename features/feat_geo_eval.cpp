// features/feat_geo_eval.cpp
#include "features/feat_geo_eval.h"

#include <cstring>

#include "features/feat_geo.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_queue.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

// ---- the job ----------------------------------------------------------------------------------

struct Job {
    u8 all_matches;
    s32 x;
    s32 y;
    u16 first;
    u16 end;
    u16 capacity;
    u32 argument;
    u16 matches;
    GeoPosRecord longitude;
    GeoPosRecord latitude;
    u16 *results;
    GeoCustomTestFn custom;
    GeoEvalDoneFn done;
};

// One job at a time; a deferred step carries the number of its job, so that a step of a job
// abandoned meanwhile finds nothing to do. A job without tables is parked until they are set.
Job *g_job;
uintptr_t g_job_number;
u8 g_parked;

void job_free(Job *j) {
    mem_free(j->results);
    mem_free(j);
    if (g_job == j) {
        g_job = nullptr;
    }
}

void finish(Job *j) {
    if (geo_shutting_down() == 0 && j->done != nullptr) {
        const GeoEvalDoneFn done = j->done;
        // The results stay valid through the call; the job is gone once it returns.
        g_job = nullptr;
        done(j->results, j->matches, &j->longitude, &j->latitude);
        mem_free(j->results);
        mem_free(j);
        return;
    }
    job_free(j);
}

// One page of zone tests. 1 when another step follows.
bool job_step(Job *j) {
    const GeoTables &t = geo_tables();
    if (t.shapes == nullptr || t.vertices == nullptr) {
        g_parked = 1;
        return false;
    }
    j->first = j->end;
    const u32 end = u32{j->first} + GEO_EVAL_PAGE;
    j->end = static_cast<u16>(end < t.zone_count ? end : t.zone_count);
    const GeoVertex point{j->x, j->y};
    for (u16 k = j->first; k < j->end; ++k) {
        const GeoZoneShape &z = t.shapes[k];
        u8 inside = 0;
        if (j->custom != nullptr) {
            const GeoVertex *first =
                z.first_vertex < t.vertex_count ? &t.vertices[z.first_vertex] : nullptr;
            inside = j->custom(k, &z, first, j->x, j->y, j->argument);
        } else {
            inside = geo_zone_contains(&z, t.vertices, t.vertex_count, point);
        }
        if (geo_shutting_down() != 0) {
            job_free(j);
            return false;
        }
        if (inside != 0) {
            // Beyond the array's 500 the further matches are not kept.
            if (j->matches < j->capacity) {
                j->results[j->matches++] = k;
            }
            if (j->all_matches == 0) {
                finish(j);
                return false;
            }
        }
    }
    if (j->end >= t.zone_count) {
        finish(j);
        return false;
    }
    return true;
}

void step_call(void *number);

void job_run(Job *j) {
    const uintptr_t number = g_job_number;
    while (job_step(j)) {
        if (task_defer_until_idle(step_call, reinterpret_cast<void *>(number)) == 0) {
            return;
        }
    }
}

void step_call(void *number) {
    if (g_job == nullptr || reinterpret_cast<uintptr_t>(number) != g_job_number) {
        return;
    }
    job_run(g_job);
}

// ---- membership -------------------------------------------------------------------------------

struct Membership {
    u16 inside[GEO_INSIDE_MAX];
    u32 inside_n;
    u8 first_evaluation;
};
Membership g_m;
GeoUpdateForTests g_last;

bool contains(const u16 *list, u32 n, u16 zone) {
    for (u32 i = 0; i < n; ++i) {
        if (list[i] == zone) {
            return true;
        }
    }
    return false;
}

// Inserts zone into the ascending list (at most max).
void insert_sorted(u16 *list, u32 *n, u32 max, u16 zone) {
    if (*n >= max) {
        return;
    }
    u32 at = 0;
    while (at < *n && list[at] < zone) {
        ++at;
    }
    std::memmove(list + at + 1, list + at, (*n - at) * sizeof(u16));
    list[at] = zone;
    ++*n;
}

void remove_value(u16 *list, u32 *n, u16 zone) {
    for (u32 i = 0; i < *n; ++i) {
        if (list[i] == zone) {
            std::memmove(list + i, list + i + 1, (*n - i - 1) * sizeof(u16));
            --*n;
            return;
        }
    }
}

// The actions at the given indices of the action table (indices beyond it are skipped).
u32 actions_of(const u16 *indices, u32 n, GeoAction *out) {
    const GeoTables &t = geo_tables();
    u32 m = 0;
    for (u32 i = 0; i < n; ++i) {
        if (t.actions != nullptr && indices[i] < t.action_count) {
            out[m++] = t.actions[indices[i]];
        }
    }
    return m;
}

// Actions of kinds 8, 9, 19 and 20 of a zone's entry range: the outputs and indications a
// restart restores for a zone the radio was already in.
void append_restored(const GeoZoneRanges &r, u16 *list, u32 *n) {
    const GeoTables &t = geo_tables();
    for (u32 a = r.first_start; a < u32{r.first_start} + r.first_count && a < t.action_count;
         ++a) {
        const u32 kind = t.actions[a].kind;
        if (kind != 8 && kind != 9 && kind != 19 && kind != 20) {
            continue;
        }
        if (*n >= GEO_ACTIONS_MAX) {
            evlog_record_input(GEO_EVLOG_RESTORE_FULL, SYS_HERE(), a, 0);
            return;
        }
        list[(*n)++] = static_cast<u16>(a);
    }
}

// The targets (kinds 1 to 5) of the inside zones' entry ranges, tagged with their zone.
u32 zone_targets(const u16 *inside, u32 n, GeoAction *out) {
    const GeoTables &t = geo_tables();
    u32 m = 0;
    for (u32 i = 0; i < n; ++i) {
        const u16 zone = inside[i];
        if (t.ranges == nullptr || zone >= t.zone_count) {
            continue;
        }
        const GeoZoneRanges &r = t.ranges[zone];
        for (u32 a = r.first_start;
             a < u32{r.first_start} + r.first_count && a < t.action_count; ++a) {
            if (geo_kind_is_target(t.actions[a].kind) != 0 && m < GEO_TARGETS_MAX) {
                out[m] = t.actions[a];
                out[m].zone = zone;
                ++m;
            }
        }
    }
    return m;
}

u8 db1_open(void) { return db_initialised() && db_is_open(1) ? 1 : 0; }

// The channel of the current target: its id for a channel, the list's primary target for a list.
bool current_channel(u32 kind, u16 id, u16 *channel) {
    if (kind == 3) {
        *channel = id;
        return true;
    }
    if (kind == 4 && db1_open() != 0) {
        return cfg_list_primary_target(id, channel);
    }
    return false;
}

u8 target_in_list(u16 list, u16 channel) {
    u16 item = 0;
    return db1_open() != 0 && cfg_list_find_member(list, channel, &item) ? 1 : 0;
}

}  // namespace

// ---- coordinates ------------------------------------------------------------------------------

GeoVertex geo_point_of(const GeoPosRecord *longitude, const GeoPosRecord *latitude) {
    return GeoVertex{geo_coord_units(longitude->hemisphere == GEO_HEMISPHERE_EAST ? 1 : 0,
                                     longitude->degrees, longitude->minutes, longitude->fraction),
                     geo_coord_units(latitude->hemisphere == GEO_HEMISPHERE_NORTH ? 1 : 0,
                                     latitude->degrees, latitude->minutes, latitude->fraction)};
}

GeoEventPoint geo_event_point_of(const GeoPosRecord *longitude, const GeoPosRecord *latitude) {
    const auto degrees = [](const GeoPosRecord *r, u32 positive) {
        const double d = r->degrees + (r->minutes + r->fraction / 10000.0) / 60.0;
        return static_cast<float>(r->hemisphere == positive ? d : -d);
    };
    return GeoEventPoint{degrees(latitude, GEO_HEMISPHERE_NORTH),
                         degrees(longitude, GEO_HEMISPHERE_EAST)};
}

// ---- the job ----------------------------------------------------------------------------------

void geo_eval_start(const GeoPosRecord *longitude, const GeoPosRecord *latitude, GeoVertex point,
                    u8 all_matches, u32 argument, GeoCustomTestFn custom, GeoEvalDoneFn done) {
    geo_eval_cancel();
    Job *j = static_cast<Job *>(mem_alloc(sizeof(Job)));
    std::memset(static_cast<void *>(j), 0, sizeof *j);
    j->all_matches = all_matches;
    j->x = point.x;
    j->y = point.y;
    j->capacity = GEO_EVAL_RESULTS_MAX;
    j->argument = argument;
    j->longitude = *longitude;
    j->latitude = *latitude;
    j->results = static_cast<u16 *>(mem_alloc(GEO_EVAL_RESULTS_MAX * sizeof(u16)));
    j->custom = custom;
    j->done = done;
    g_job = j;
    ++g_job_number;
    g_parked = 0;
    job_run(j);
}

u8 geo_eval_running(void) { return g_job != nullptr ? 1 : 0; }

void geo_eval_cancel(void) {
    if (g_job != nullptr) {
        job_free(g_job);
    }
    g_parked = 0;
}

void geo_eval_tables_ready(void) {
    if (g_job != nullptr && g_parked != 0) {
        g_parked = 0;
        task_call_when_idle(step_call, reinterpret_cast<void *>(g_job_number));
    }
}

// ---- membership -------------------------------------------------------------------------------

void geo_inside_set(const u16 *zones, u32 n) { geo_zone_filter(zones, n, g_m.inside, &g_m.inside_n); }

u32 geo_inside_get(u16 *out, u32 max) {
    const u32 n = g_m.inside_n < max ? g_m.inside_n : max;
    std::memcpy(out, g_m.inside, n * sizeof(u16));
    return n;
}

void geo_set_first_evaluation(u8 on) { g_m.first_evaluation = on; }

void geo_membership_reset(void) { g_m = Membership{}; }

void geo_eval_done(const u16 *results, u32 n, const GeoPosRecord *longitude,
                   const GeoPosRecord *latitude) {
    geo_membership_update(results, n, longitude, latitude);
    geo_eval_cycle_done();
}

void geo_membership_update(const u16 *results, u32 n, const GeoPosRecord *longitude,
                           const GeoPosRecord *latitude) {
    const GeoTables &t = geo_tables();
    if (t.shapes == nullptr || t.ranges == nullptr || geo_shutting_down() != 0) {
        return;
    }
    const GeoEventPoint here = geo_event_point_of(longitude, latitude);
    // 1. Events the radio has moved away from no longer hold their zones.
    geo_events_expire(here);

    // 2. The working list: a zone with a held event keeps its membership.
    constexpr u32 WORKING_MAX = 40;
    u16 working[WORKING_MAX];
    u32 working_n = 0;
    for (u32 i = 0; i < g_m.inside_n; ++i) {
        working[working_n++] = g_m.inside[i];
    }
    for (u16 k = 0; k < t.zone_count; ++k) {
        if (geo_zone_has_event(k) != 0) {
            continue;
        }
        const bool matched = contains(results, n, k);
        const bool was_inside = contains(working, working_n, k);
        if (matched && !was_inside) {
            insert_sorted(working, &working_n, WORKING_MAX, k);
            geo_event_add(k, here);
        } else if (!matched && was_inside) {
            remove_value(working, &working_n, k);
            geo_event_add(k, here);
        }
    }

    // 3. The new inside list.
    u16 inside[GEO_INSIDE_MAX];
    u32 inside_n = 0;
    geo_zone_filter(working, working_n, inside, &inside_n);

    // 4. Targets; zones whose targets were all dropped count as outside.
    GeoUpdateForTests &u = g_last;
    u = GeoUpdateForTests{};
    geo_targets_select(inside, inside_n, u.targets, GEO_TARGETS_MAX, &u.targets_n);

    // 5. Entered zones, and outputs and indications restored after a restart.
    u16 entry[GEO_ACTIONS_MAX];
    u32 entry_n = 0;
    for (u32 i = 0; i < inside_n; ++i) {
        const u16 zone = inside[i];
        if (zone == GEO_ZONE_DROPPED || zone >= t.zone_count) {
            continue;
        }
        if (!contains(g_m.inside, g_m.inside_n, zone)) {
            geo_range_append(t.ranges[zone].first_start, t.ranges[zone].first_count, entry,
                             &entry_n);
            if (u.entered_n < GEO_INSIDE_MAX) {
                u.entered[u.entered_n++] = zone;
            }
        } else if (g_m.first_evaluation != 0) {
            append_restored(t.ranges[zone], entry, &entry_n);
        }
    }
    g_m.first_evaluation = 0;

    // 6. Left zones; the new list becomes the previous one.
    u16 exit[GEO_ACTIONS_MAX];
    u32 exit_n = 0;
    u16 next[GEO_INSIDE_MAX];
    u32 next_n = 0;
    for (u32 i = 0; i < inside_n; ++i) {
        if (inside[i] != GEO_ZONE_DROPPED && inside[i] < t.zone_count) {
            next[next_n++] = inside[i];
        }
    }
    for (u32 i = 0; i < g_m.inside_n; ++i) {
        const u16 zone = g_m.inside[i];
        if (zone < t.zone_count && !contains(next, next_n, zone)) {
            geo_range_append(t.ranges[zone].second_start, t.ranges[zone].second_count, exit,
                             &exit_n);
            if (u.left_n < GEO_INSIDE_MAX) {
                u.left[u.left_n++] = zone;
            }
        }
    }
    std::memcpy(g_m.inside, next, next_n * sizeof(u16));
    g_m.inside_n = next_n;

    // 7. The actions, in their order.
    u.exit_n = actions_of(exit, exit_n, u.exit);
    u.entry_n = actions_of(entry, entry_n, u.entry);
    geo_actions_run(u.exit, u.exit_n);
    geo_queue_add_requests(u.exit, u.exit_n, longitude, latitude);
    for (u32 i = 0; i < u.left_n; ++i) {
        const GeoAction leave{GEO_KIND_LEAVE, 0, u.left[i]};
        geo_queue_add(&leave, 0, longitude, latitude);
    }
    geo_queue_add_targets(u.targets, u.targets_n, longitude, latitude);
    geo_actions_run(u.entry, u.entry_n);
    geo_queue_add_requests(u.entry, u.entry_n, longitude, latitude);
    for (u32 i = 0; i < u.entered_n; ++i) {
        const GeoAction enter{GEO_KIND_ENTER, 0, u.entered[i]};
        geo_queue_add(&enter, 0, longitude, latitude);
    }
    geo_queue_run();
}

// ---- targets ----------------------------------------------------------------------------------

u8 geo_kind_is_target(u32 kind) { return kind >= 1 && kind <= 5 ? 1 : 0; }

u8 geo_target_same(const GeoAction *a, const GeoAction *b) {
    return a->kind == b->kind && a->index == b->index ? 1 : 0;
}

void geo_targets_select(u16 *inside, u32 n, GeoAction *out, u32 max, u32 *count) {
    const GeoTables &t = geo_tables();
    *count = 0;
    GeoAction collected[GEO_TARGETS_MAX];
    const u32 m = zone_targets(inside, n, collected);
    if (m == 0) {
        if (geo_target_mode() == 1 && geo_position_valid_raw() == 0) {
            return;
        }
        for (u32 i = 0; i < t.default_count && *count < max; ++i) {
            if (geo_kind_is_target(t.defaults[i].kind) != 0) {
                out[(*count)++] = t.defaults[i];
            }
        }
        return;
    }

    u32 current_kind = 0;
    u16 current_id = 0;
    geo_target_current(&current_kind, &current_id);
    const GeoAction current{current_kind, current_id, GEO_ZONE_NONE};
    u32 chosen = m;
    if (t.keep_default != 0) {
        for (u32 i = 0; i < m && chosen == m; ++i) {
            if (geo_target_same(&collected[i], &current) != 0) {
                chosen = i;
            }
        }
        u16 channel = 0;
        if (chosen == m && current_channel(current_kind, current_id, &channel)) {
            for (u32 i = 0; i < m && chosen == m; ++i) {
                if (collected[i].kind == 3 && collected[i].index == channel) {
                    chosen = i;
                }
            }
            for (u32 i = 0; i < m && chosen == m; ++i) {
                if (collected[i].kind == 4 && target_in_list(collected[i].index, channel) != 0) {
                    chosen = i;
                }
            }
        }
    }
    if (chosen == m) {
        chosen = 0;  // the first target: every collected one has a kind
    }
    // Only the chosen target stays.
    out[0] = collected[chosen];
    *count = max != 0 ? 1 : 0;
    // A zone none of whose targets stayed counts as not inside.
    for (u32 i = 0; i < n; ++i) {
        bool had = false;
        for (u32 a = 0; a < m; ++a) {
            had = had || collected[a].zone == inside[i];
        }
        if (had && inside[i] != collected[chosen].zone) {
            inside[i] = GEO_ZONE_DROPPED;
        }
    }
}

const GeoUpdateForTests &geo_last_update_for_tests(void) { return g_last; }

void geo_eval_reset_for_tests(void) {
    g_job = nullptr;
    g_parked = 0;
    g_m = Membership{};
    g_last = GeoUpdateForTests{};
}

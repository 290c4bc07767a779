// bench/config_sweep_bench.cpp: the whole sweep of tests/support/config_sweep.h: every field of
// the default configuration at its boundaries, one case a tour (a normal start through the home
// screen, the menus and a call, then a test start through the console's list commands). It
// reports the wall time of a tour, lists every case whose tour did not end soundly with its
// change and how each boot ended, and then exits 1, so that `make bench` stops on it. The suite's
// test tours a sample of the same cases.
//
// The cases are spread over CFG_SWEEP_JOBS worker processes (default: the number of cores), case
// i to worker i mod jobs. CFG_SWEEP_SHARD=k/n runs shard k of n in this process alone (no
// workers), CFG_SWEEP_CASES=a-b (or a single index) only those cases; a failing case reruns alone
// with CFG_SWEEP_CASES=N.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_mutation.h"
#include "tests/support/config_sweep.h"

namespace {

struct Slice {
    size_t first = 0;
    size_t last = SIZE_MAX;  // inclusive
    u32 shard = 0;
    u32 shards = 1;
    bool in_process = false;  // CFG_SWEEP_SHARD given
};

Slice slice_from_env() {
    Slice s;
    if (const char *v = std::getenv("CFG_SWEEP_CASES"); v != nullptr && *v != '\0') {
        char *end = nullptr;
        s.first = std::strtoull(v, &end, 10);
        s.last = *end == '-' ? std::strtoull(end + 1, nullptr, 10) : s.first;
    }
    if (const char *v = std::getenv("CFG_SWEEP_SHARD"); v != nullptr && *v != '\0') {
        unsigned k = 0;
        unsigned n = 1;
        if (std::sscanf(v, "%u/%u", &k, &n) == 2 && n > 0 && k < n) {
            s.shard = k;
            s.shards = n;
            s.in_process = true;
        }
    }
    return s;
}

u32 jobs_from_env() {
    if (const char *v = std::getenv("CFG_SWEEP_JOBS"); v != nullptr && *v != '\0') {
        return std::max(1u, static_cast<u32>(std::strtoul(v, nullptr, 10)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Tours the cases of shard k of n within the slice; one line per unsound case into out.
u32 run_shard(const std::vector<cfgsweep::Case> &all, const Slice &s, u32 k, u32 n,
              std::FILE *out) {
    const codeplug::Description base = cfgmut::default_description();
    u32 toured = 0;
    for (size_t i = s.first; i < all.size() && i <= s.last; ++i) {
        if (i % n != k) {
            continue;
        }
        codeplug::Images images;
        std::string error;
        if (!cfgsweep::images_of(base, all[i], &images, &error)) {
            std::fprintf(out, "case %zu: %s: not built: %s\n", i, cfgsweep::describe(all[i]).c_str(),
                         error.c_str());
            continue;
        }
        const cfgsweep::Tour t = cfgsweep::tour(images);
        ++toured;
        if (!t.sound()) {
            std::fprintf(out, "case %zu: %s: %s\n", i, cfgsweep::describe(all[i]).c_str(),
                         cfgsweep::describe(t).c_str());
            std::fflush(out);
        }
    }
    return toured;
}

std::vector<std::string> g_failures;
u32 g_cases = 0;

void BM_ConfigurationSweep(benchmark::State &state) {
    const std::vector<cfgsweep::Case> all = cfgsweep::cases(cfgmut::default_description());
    const Slice s = slice_from_env();
    for (auto _ : state) {
        g_failures.clear();
        std::vector<std::string> files;
        if (s.in_process) {
            char path[] = "/tmp/cfgsweep-out-XXXXXX";
            const int fd = mkstemp(path);
            std::FILE *f = fdopen(fd, "w");
            g_cases = run_shard(all, s, s.shard, s.shards, f);
            std::fclose(f);
            files.push_back(path);
        } else {
            const u32 jobs = jobs_from_env();
            std::vector<pid_t> workers;
            for (u32 k = 0; k < jobs; ++k) {
                char path[] = "/tmp/cfgsweep-out-XXXXXX";
                const int fd = mkstemp(path);
                files.push_back(path);
                std::fflush(nullptr);
                const pid_t pid = fork();
                if (pid == 0) {
                    std::FILE *f = fdopen(fd, "w");
                    const u32 toured = run_shard(all, s, k, jobs, f);
                    std::fprintf(f, "toured %u\n", toured);
                    std::fclose(f);
                    _exit(0);
                }
                close(fd);
                workers.push_back(pid);
            }
            g_cases = 0;
            for (pid_t pid : workers) {
                int status = 0;
                waitpid(pid, &status, 0);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    g_failures.push_back("a worker ended with status " + std::to_string(status));
                }
            }
        }
        for (const std::string &path : files) {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) {
                unsigned toured = 0;
                if (std::sscanf(line.c_str(), "toured %u", &toured) == 1) {
                    g_cases += toured;
                } else if (!line.empty()) {
                    g_failures.push_back(line);
                }
            }
            std::remove(path.c_str());
        }
    }
    state.counters["cases"] = g_cases;
    state.counters["failed"] = static_cast<double>(g_failures.size());
    state.counters["of"] = static_cast<double>(all.size());
}
BENCHMARK(BM_ConfigurationSweep)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string &f : g_failures) {
        std::fprintf(stderr, "%s\n", f.c_str());
    }
    return g_failures.empty() ? 0 : 1;
}

// bench/config_mutation_bench.cpp: the long run of the mutated configurations
// (tests/support/config_mutation.h): one iteration programs a fresh board with the default
// configuration changed by one seed and boots it to its home screen in simulated time. It
// reports the wall time of such a boot and counts the boots that did not end soundly (the home
// screen, or the programming mode of a configuration that names no radio class);
// every such seed is listed with its changes at the end, and the program then exits 1, so that
// `make bench` stops on it. The suite's test boots the first seeds of the same sequence.
//
// CFG_MUTATION_SEEDS (default 300) sets how many seeds run, CFG_MUTATION_FIRST_SEED (default 1)
// the first; a failing seed reruns alone with CFG_MUTATION_FIRST_SEED=N CFG_MUTATION_SEEDS=1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/config_mutation.h"

namespace {

u64 env_or(const char *name, u64 fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

struct Failure {
    u64 seed;
    std::string how;
    std::vector<std::string> changes;
};
std::vector<Failure> g_failures;

void BM_MutatedConfigurationBootsToHome(benchmark::State &state) {
    const codeplug::Description base = cfgmut::default_description();
    u64 seed = env_or("CFG_MUTATION_FIRST_SEED", 1);
    u64 unbuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const cfgmut::Mutated m = cfgmut::mutate(base, seed);
        codeplug::Images images;
        std::string error;
        const bool built = codeplug::build_all(m.description, &images, &error);
        state.ResumeTiming();
        if (!built) {
            ++unbuilt;
        } else {
            const cfgmut::HomeBoot b = cfgmut::boot_to_home(images);
            if (!b.sound()) {
                g_failures.push_back({seed, cfgmut::describe(b), m.changes});
            }
        }
        ++seed;
    }
    state.counters["failed"] = static_cast<double>(g_failures.size());
    state.counters["unbuilt"] = static_cast<double>(unbuilt);
}
BENCHMARK(BM_MutatedConfigurationBootsToHome)
    ->Iterations(static_cast<benchmark::IterationCount>(env_or("CFG_MUTATION_SEEDS", 300)))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Failure &f : g_failures) {
        std::fprintf(stderr, "seed %llu: %s\n", static_cast<unsigned long long>(f.seed),
                     f.how.c_str());
        for (const std::string &c : f.changes) {
            std::fprintf(stderr, "  %s\n", c.c_str());
        }
    }
    return g_failures.empty() ? 0 : 1;
}

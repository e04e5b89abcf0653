// Figures timed in alternation: one run of each in turn, round after round, and the fastest
// run of each. Side by side, microseconds apart, a figure and its baseline meet the same
// machine; repetitions seconds apart may not, on a shared machine whose speed comes and goes.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct alternated {
    std::string name;
    std::function<void(uint32_t round)> run;
};

// One CSV row a figure on standard output, as bench/run reads them: "ALT_name",rounds,ns.
inline void alternate(const std::vector<alternated>& figures, uint32_t rounds)
{
    using clock = std::chrono::steady_clock;
    std::vector<clock::duration> best(figures.size(), clock::duration::max());
    for (uint32_t r = 0; r < rounds; ++r)
        for (size_t i = 0; i < figures.size(); ++i) {
            const auto t0 = clock::now();
            figures[i].run(r);
            benchmark::ClobberMemory();
            best[i] = std::min(best[i], clock::now() - t0);
        }
    for (size_t i = 0; i < figures.size(); ++i)
        std::printf("\"ALT_%s\",%u,%lld\n", figures[i].name.c_str(), rounds,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(best[i]).count()));
}

// The rounds that --alternate=N asks for, or 0 when the argument is something else.
inline uint32_t alternate_rounds(int argc, char** argv)
{
    const std::string flag = "--alternate=";
    if (argc == 2 && std::string(argv[1]).rfind(flag, 0) == 0)
        return uint32_t(std::strtoul(argv[1] + flag.size(), nullptr, 10));
    return 0;
}

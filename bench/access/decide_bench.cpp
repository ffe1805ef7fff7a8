// Cost of the access decision per plugin call, against a bare dispatch by command key in the same run.

#include <benchmark/benchmark.h>

#include <functional>
#include <iostream>
#include <map>

#include <fmt/format.h>

#include "shell/access/access.hpp"

using namespace zt::shell;

namespace {

const access_rules& rules() {
    static const access_rules r = build_access_rules();
    return r;
}

auto request(const char* plugin, const char* command) -> call_request {
    return {plugin, command, "main", "main", "zentrove-app://localhost", true};
}

// The baseline: what the shell does without any rule, find the handler by key and call it.
void bare_dispatch(benchmark::State& state) {
    std::map<std::string, std::function<int(int)>> table;
    for (const auto& [key, _] : rules().capability().allowed) table.emplace(key, [](int x) { return x + 1; });
    const auto req = request("fs", "read_file");
    int acc = 0;
    for (auto _ : state) {
        auto key = fmt::format("plugin:{}|{}", req.plugin, req.command);
        auto it = table.find(key);
        acc = it->second(acc);
        benchmark::DoNotOptimize(acc);
    }
}

void decide_call(benchmark::State& state, const char* plugin, const char* command, bool admitted) {
    const auto req = request(plugin, command);
    (void)rules().decide(req);  // converts the scopes once, as the first real call does
    for (auto _ : state) {
        auto g = rules().decide(req);
        if (g.has_value() != admitted) state.SkipWithError("unexpected decision");
        benchmark::DoNotOptimize(g);
    }
}

void fs_check(benchmark::State& state) {
    const auto grant = rules().decide(request("fs", "read_file")).value();
    fs_scope runtime;
    const std::string path = "/tmp/zt-bench-nowhere/Documents/map.json";
    for (auto _ : state) benchmark::DoNotOptimize(check_fs_path(grant, runtime, path));
}

void fetch_check(benchmark::State& state) {
    const auto grant = rules().decide(request("http", "fetch")).value();
    for (auto _ : state) benchmark::DoNotOptimize(check_fetch_url(grant, "http://127.0.0.1:8080/v1/chat"));
}

// Collects each run's time per iteration so the ratios can be printed after the table.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("bare_dispatch", bare_dispatch);
    benchmark::RegisterBenchmark("decide/fs_read_file", decide_call, "fs", "read_file", true);
    benchmark::RegisterBenchmark("decide/window_show", decide_call, "window", "show", true);
    benchmark::RegisterBenchmark("decide/http_fetch", decide_call, "http", "fetch", true);
    benchmark::RegisterBenchmark("decide/refused", decide_call, "edge-to-edge", "enable", false);
    benchmark::RegisterBenchmark("check/fs_path", fs_check);
    benchmark::RegisterBenchmark("check/fetch_url", fetch_check);
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.ns["bare_dispatch"];
    if (base > 0)
        for (const auto& [name, t] : reporter.ns)
            if (name != "bare_dispatch") std::cout << fmt::format("{:<24} {:8.2f} x bare dispatch\n", name, t / base);
    benchmark::Shutdown();
    return 0;
}

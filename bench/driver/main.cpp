// bench_bridge: the bridge's figures, each against a bare floor measured in
// the same run (bench/baseline), printed as a table and written as JSON.
//
//   bench_bridge --plugin BENCH.fmx --bare-jar bare-child.jar [--java PATH]
//                [--json FILE] [--scale F] [--startups N]
//
// Exit status: 0 when the run was made (missed targets are marked in the
// table and the JSON), 2 when it could not be made.

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BareParent.h"
#include "BridgeHost.h"
#include "PipeCopy.h"
#include "ProcessMemory.h"
#include "Report.h"
#include "Timing.h"

namespace bench {
namespace {

// Command-line settings; java, scale and startups have defaults, while plugin and bare_jar must be
// given.
struct Options {
    std::string plugin;
    std::string bare_jar;
    std::string java = "/usr/bin/java";
    std::string json;
    double scale = 1.0;
    int startups = 5;
};

// Every option takes a value, so the arguments are read as name-value pairs. A trailing name
// without a value throws, as does an unknown name. std::stod and std::stoi throw on text that is
// not a number, and main turns all of these into exit status 2.
Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument(fmt::format("{} needs a value", name));
        const std::string value = argv[++i];
        if (name == "--plugin") options.plugin = value;
        else if (name == "--bare-jar") options.bare_jar = value;
        else if (name == "--java") options.java = value;
        else if (name == "--json") options.json = value;
        else if (name == "--scale") options.scale = std::stod(value);
        else if (name == "--startups") options.startups = std::stoi(value);
        else throw std::invalid_argument(fmt::format("unknown option {}", name));
    }
    if (options.plugin.empty() || options.bare_jar.empty())
        throw std::invalid_argument("--plugin and --bare-jar are required");
    // A scale of 0 would make every scaled count 1, and startups of 0 would leave the start-up
    // medians with no values.
    if (options.scale <= 0 || options.startups < 1) throw std::invalid_argument("--scale and --startups must be positive");
    return options;
}

// Scales a nominal count, truncating and never going below 1: scale 0.001 on 3000 gives 3, and on
// 500 it gives 0.5, which truncates to 0 and is raised to 1.
size_t scaled(double scale, size_t count) { return std::max<size_t>(1, static_cast<size_t>(count * scale)); }

// Takes the vector by value, so sorting leaves the caller's order alone. It needs at least one
// value; for an even count it returns the upper of the two middle values, for example 3 of {1, 2,
// 3, 4}.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(std::chrono::nanoseconds duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

Verdict judge(bool met) { return met ? Verdict::met : Verdict::missed; }

// A figure where less is better, judged against `factor` times the floor's.
Verdict judge_at_most(double ours, double floor, double factor) { return judge(ours <= factor * floor); }

// Calls a registered function; throws when it fails.
void call_function(const std::string& name, const RegisteredFunction& function, const fmx::ExprEnv& environment,
                   const fmx::DataVect& parameters, fmx::Data& result) {
    // Any nonzero error code becomes an exception that carries the function's name.
    const FMX_ErrorCode error = function(environment, parameters, result);
    if (error != 0) throw std::runtime_error(fmt::format("{} failed with error {}", name, error));
}

void call_function(const std::string& name, const RegisteredFunction& function, const fmx::DataVect& parameters,
                   fmx::Data& result) {
    // Uses the environment the host offers at the moment of the call, on the calling thread.
    call_function(name, function, hostsim::Host::instance().current_environment(), parameters, result);
}

// A call of one registered function with fixed parameters, as one host thread makes it.
class HostThreadCall {
public:
    // The environment is taken once, at construction and on the constructing thread. time_threads
    // builds each call inside its worker thread, so each worker keeps its own thread's
    // environment.
    HostThreadCall(RegisteredFunction function, const fmx::DataVect& parameters)
        : function(function), parameters(parameters), environment(hostsim::Host::instance().current_environment()) {}
    void operator()() const {
        fmx::Data result;
        call_function("a benchmark function", function, environment, parameters, result);
    }

private:
    RegisteredFunction function;
    // Held by reference, so the DataVect must outlive the call object.
    const fmx::DataVect& parameters;
    fmx::ExprEnv environment;
};

// CPU time the host process and a child used during some calls.
struct CpuUse {
    double host = 0;
    double child = 0;
};

// Adds to use the CPU each process spent during count calls, so repeated blocks accumulate into
// one total. A child whose figures are unknown reads 0 before and after, which adds nothing.
template <class Call>
void time_calls_with_cpu(size_t count, const Call& call, Samples& samples, pid_t child, CpuUse& use) {
    const double host_before = cpu_microseconds(getpid());
    const double child_before = cpu_microseconds(child);
    time_calls(count, call, samples);
    use.host += cpu_microseconds(getpid()) - host_before;
    use.child += cpu_microseconds(child) - child_before;
}

// One large value moved by one call of a registered function. `check` throws
// when the call's result is not the value it should be; `prepare`, when
// there is one, makes what the function sends before anything is measured.
struct BulkCall {
    std::string name;
    size_t payload_bytes;  // what the host holds, also the bytes on the wire
    std::string function_name;
    // Referenced rather than held, so the DataVect must outlive the BulkCall.
    const fmx::DataVect& parameters;
    std::function<void(const fmx::Data&)> check;
    std::function<void()> prepare;
};

// The time lists have one entry per repetition; the first, warming call is in neither.
struct BulkRun {
    std::vector<double> ours_ms;
    std::vector<double> floor_ms;
    int64_t host_peak_kib = 0;  // the largest of all calls
    int64_t child_peak_kib = 0;
};

// The timed calls alternate with bare copies of the same bytes, so that a
// slow phase of a shared machine hits both alike. The peaks are reset before
// each call, after its parameters exist, so only what the call itself holds
// counts; the first call's peak counts too (its time pays for class loading
// and compiling), as later calls find memory the earlier ones left resident.
BulkRun time_bulk(BridgeHost& host, const BulkCall& bulk, int repetitions, pid_t child) {
    // Looked up once before any timing, so the lookup cost is in no figure.
    const RegisteredFunction function = host.function(bulk.function_name);
    if (bulk.prepare) bulk.prepare();
    // The bare copy moves as many bytes as the payload, in the default 1 MiB chunks.
    PipeCopy copy(bulk.payload_bytes);
    BulkRun run;
    // Both PeakGrowth objects exist before the result does and are read after the inner block has
    // destroyed it, so the peak covers the whole call while the result lived.
    const auto call = [&] {
        const PeakGrowth host_peak(getpid());
        const PeakGrowth child_peak(child);
        double elapsed = 0;
        {
            fmx::Data result;
            const auto start = Clock::now();
            call_function(bulk.function_name, function, bulk.parameters, result);
            elapsed = milliseconds(Clock::now() - start);
            // check runs after the clock stops, so verifying the result is not timed.
            bulk.check(result);
        }
        run.host_peak_kib = std::max(run.host_peak_kib, host_peak.kib());
        run.child_peak_kib = std::max(run.child_peak_kib, child_peak.kib());
        return elapsed;
    };
    // The warming call and its copy are run but not recorded, so the timed repetitions meet
    // compiled code and warmed pipes.
    call();
    copy.run();
    // Each repetition times our call and then a bare copy, so ours_ms and floor_ms grow alike.
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        run.ours_ms.push_back(call());
        run.floor_ms.push_back(milliseconds(copy.run()));
    }
    return run;
}

void report_bulk(Report& report, const BulkCall& bulk, const BulkRun& run) {
    const double ours = median(run.ours_ms);
    const double floor = median(run.floor_ms);
    // The rate uses decimal megabytes, and the peak targets use binary KiB.
    const double megabytes = static_cast<double>(bulk.payload_bytes) / 1e6;
    const double payload_kib = static_cast<double>(bulk.payload_bytes) / 1024;
    report.add({bulk.name + ": time (median)", ours, "ms", floor, ours / floor, "", Verdict::info});
    // For example, 100 MB in 250 ms against a floor of 50 ms gives 400 MB/s against 2000 MB/s, a
    // ratio of 0.2, so the target is missed.
    report.add({bulk.name + ": rate", megabytes / (ours / 1000), "MB/s", megabytes / (floor / 1000), floor / ours,
                "rate >= 0.5x bare pipe copy", judge(ours <= 2 * floor)});
    const std::string peak_target = "<= 2x payload";
    // Peaks are shown in MiB but judged in KiB against the payload: a 100 MB container is 97656.25
    // KiB, so the target allows about 195312 KiB.
    report.add({bulk.name + ": host peak over a call", run.host_peak_kib / 1024.0, "MiB", std::nullopt,
                run.host_peak_kib / payload_kib, peak_target, judge(run.host_peak_kib <= 2 * payload_kib)});
    report.add({bulk.name + ": child peak over a call", run.child_peak_kib / 1024.0, "MiB", std::nullopt,
                run.child_peak_kib / payload_kib, peak_target, judge(run.child_peak_kib <= 2 * payload_kib)});
}

// A payload size scaled like the counts, but never so small that fixed costs
// rule it nor larger than the child's heap allows.
size_t scaled_payload(double scale, size_t nominal, size_t minimum) {
    // Clamped into [minimum, nominal]: scale 0.05 on 100 MB gives 5 MB, which is raised to 10 MB,
    // and scale 2 gives 200 MB, which is cut to 100 MB.
    return std::clamp(static_cast<size_t>(static_cast<double>(nominal) * scale), minimum, nominal);
}

// The same bytes the benchmark plug-in makes for its outgoing container.
uint8_t pattern_byte(size_t index) { return static_cast<uint8_t>(index * 131 + (index >> 16)); }

// The characters of the benchmark plug-in's outgoing text.
char pattern_char(size_t index) { return static_cast<char>('a' + index % 26); }

// Matched by index with with_callbacks entries 1 to 3; entry 0 is the call without callbacks.
constexpr int callback_counts[] = {1, 3, 10};
constexpr unsigned thread_counts[] = {1, 2, 8};
constexpr size_t memory_calls = 100000;
// 2048 KiB, so host growth above 2 MiB misses its target.
constexpr double host_growth_limit_kib = 2048;
// Nominal sizes at scale 1, which scaled_payload shrinks but never enlarges.
constexpr size_t bulk_container_bytes = 100'000'000;
constexpr size_t bulk_text_units = 10'000'000;
constexpr int bulk_repetitions = 5;

// Runs the sections in a fixed order: start-up, warm-up, trivial calls, callbacks, host threads,
// memory and large values. After start-up it reuses one bridge host and one bare parent for every
// call figure, then prints the table and writes the JSON. Any exception ends the run and reaches
// main.
int run(const Options& options) {
    Report report;
    report.note("plugin", options.plugin);
    report.note("java", options.java);
    report.note("cpus", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    report.note("scale", fmt::format("{}", options.scale));
    {
        // The load average at the start is recorded so that a busy machine can be seen in the
        // results; an unreadable file leaves the note empty.
        std::ifstream load("/proc/loadavg");
        std::string average;
        std::getline(load, average);
        report.note("load_average_at_start", average);
    }
    const JavaLaunch bare_launch = bridge_like_launch(options.java, options.bare_jar, "bare.BareChild");

    // --- Start-up: alternating bare and bridge starts ------------------------
    std::fprintf(stderr, "Start-up (%d rounds)...\n", options.startups);
    // Our child started by the bare parent tells the JVM's share (class path,
    // main class) apart from the rest of the initialisation.
    const JavaLaunch our_child_launch = bridge_like_launch(options.java, options.plugin, "com.corvane.ambrix.PipeChild");
    std::vector<double> bare_starts;
    std::vector<double> our_child_starts;
    std::vector<double> bridge_starts;
    // Each round starts a bare child, our child under the bare parent and then a full bridge host,
    // so that drifts of the machine spread over all three. Each round's host goes out of scope at
    // the end of its round.
    for (int round = 0; round < options.startups; ++round) {
        bare_starts.push_back(milliseconds(BareParent(bare_launch).startup_time()));
        our_child_starts.push_back(milliseconds(BareParent(our_child_launch).startup_time()));
        BridgeHost host(options.plugin);
        bridge_starts.push_back(milliseconds(host.initialise()));
    }
    {
        const double bridge = median(bridge_starts);
        const double bare = median(bare_starts);
        const double our_child = median(our_child_starts);
        // The ratios divide by the bare median; for example, 300 ms against a bare 200 ms is 1.5x,
        // which still meets the target.
        report.add({"start-up: init call until enabled (median)", bridge, "ms", bare, bridge / bare,
                    "<= 1.5x bare JVM to token", judge(bridge <= 1.5 * bare)});
        // Both the bare child and our child are started by the same bare parent, so this ratio
        // isolates our child's JVM start.
        report.add({"start-up: our child's JVM to token (median)", our_child, "ms", bare, our_child / bare,
                    "<= 1.1x bare JVM to token", judge_at_most(our_child, bare, 1.1)});
    }

    // --- The host and the bare parent used for every call figure -------------
    BridgeHost host(options.plugin);
    host.initialise();
    // The bridge child is taken as the newest living java child of this process just after
    // initialise; it is 0 when none is found.
    const pid_t bridge_child = find_child(getpid(), "java");
    const int64_t child_after_startup = resident_kib(bridge_child);
    BareParent bare(bare_launch);
    const int64_t bare_child_after_startup = resident_kib(bare.child_pid());

    // Both vectors are dereferenced right away, so each holds its own object from construction.
    fmx::DataVectUniquePtr no_parameters;
    fmx::DataVectUniquePtr one_text;
    {
        fmx::DataUniquePtr text;
        text->SetAsText(fmx::Text("benchmark"), text->GetLocale());
        one_text->PushBack(*text);
    }
    const HostThreadCall nothing(host.function("BNCH_Nothing"), *no_parameters);
    std::vector<HostThreadCall> with_callbacks;
    // Index 0 is the call without callbacks, which is the baseline of the paired timing; indices 1
    // to 3 carry 1, 3 and 10 callbacks.
    for (int count : {0, 1, 3, 10})
        with_callbacks.emplace_back(host.function(fmt::format("BNCH_Calls{}", count)), *one_text);
    // Given a callback count, returns a callable that makes one bare call with that many
    // callbacks. It captures bare by reference, so the bare parent must outlive every call made
    // through it.
    const auto bare_call = [&bare](int32_t callbacks) { return [&bare, callbacks] { bare.call(callbacks); }; };

    // Long enough for both children's JIT compilers to be done with the call
    // path: after 2000 calls the compiler still used a third of our child's
    // CPU in the trivial-call rounds. Its work is a start-up cost, shown here.
    std::fprintf(stderr, "Warming up...\n");
    Samples discarded;
    const size_t warm_up_blocks = 4;
    // At scale 1 this is 20000 / 4 + 1 = 5001 calls a block, 20004 in all. The + 1 keeps a block
    // from being empty at tiny scales, where 1 / 4 would be 0.
    const size_t warm_up_block_calls = scaled(options.scale, 20000) / warm_up_blocks + 1;
    CpuUse bridge_warm_up;
    CpuUse bare_warm_up;
    for (size_t block = 0; block < warm_up_blocks; ++block) {
        time_calls_with_cpu(warm_up_block_calls, nothing, discarded, bridge_child, bridge_warm_up);
        time_calls_with_cpu(warm_up_block_calls, bare_call(0), discarded, bare.child_pid(), bare_warm_up);
    }
    // The label rounds down to thousands, so 20004 calls show as 20k; the ratio compares the
    // bridge child's total CPU with the bare child's.
    report.add({fmt::format("warm-up: child CPU per call over the first {}k calls",
                            warm_up_blocks * warm_up_block_calls / 1000),
                bridge_warm_up.child / (warm_up_blocks * warm_up_block_calls), "us",
                bare_warm_up.child / (warm_up_blocks * warm_up_block_calls), bridge_warm_up.child / bare_warm_up.child,
                "", Verdict::info});
    // Untimed calls through every callback path and the bare 10-callback call, so these paths are
    // warm too before they are measured.
    for (const HostThreadCall& call : with_callbacks) time_calls(scaled(options.scale, 3000), call, discarded);
    time_calls(scaled(options.scale, 3000), bare_call(10), discarded);

    // --- Trivial call ---------------------------------------------------------
    std::fprintf(stderr, "Trivial calls...\n");
    Samples bridge_trivial;
    Samples bare_trivial;
    CpuUse bridge_cpu;
    CpuUse bare_cpu;
    const size_t trivial_blocks = 4;
    // At scale 1 this is 12000 / 4 + 1 = 3001 calls a block.
    const size_t trivial_block_calls = scaled(options.scale, 12000) / trivial_blocks + 1;
    // Each round's median as well as the pooled one: their spread shows how
    // much of a difference between runs is the machine's noise.
    std::vector<double> bridge_round_p50;
    std::vector<double> bare_round_p50;
    // Each block times the bridge and then the bare child, so both meet the same phase of the
    // machine.
    for (size_t block = 0; block < trivial_blocks; ++block) {
        Samples bridge_round;
        Samples bare_round;
        time_calls_with_cpu(trivial_block_calls, nothing, bridge_round, bridge_child, bridge_cpu);
        time_calls_with_cpu(trivial_block_calls, bare_call(0), bare_round, bare.child_pid(), bare_cpu);
        bridge_round_p50.push_back(bridge_round.p50());
        bare_round_p50.push_back(bare_round.p50());
        bridge_trivial.add_all(bridge_round);
        bare_trivial.add_all(bare_round);
    }
    report.add({"trivial call p50", bridge_trivial.p50(), "us", bare_trivial.p50(),
                bridge_trivial.p50() / bare_trivial.p50(), "<= 1.2x bare",
                judge_at_most(bridge_trivial.p50(), bare_trivial.p50(), 1.2)});
    {
        const auto [bridge_low, bridge_high] = std::minmax_element(bridge_round_p50.begin(), bridge_round_p50.end());
        const auto [bare_low, bare_high] = std::minmax_element(bare_round_p50.begin(), bare_round_p50.end());
        const std::string rounds = fmt::format("{} rounds", trivial_blocks);
        report.add({"trivial call p50, lowest of " + rounds, *bridge_low, "us", *bare_low, *bridge_low / *bare_low, "",
                    Verdict::info});
        report.add({"trivial call p50, highest of " + rounds, *bridge_high, "us", *bare_high, *bridge_high / *bare_high,
                    "", Verdict::info});
    }
    report.add({"trivial call p99", bridge_trivial.p99(), "us", bare_trivial.p99(),
                bridge_trivial.p99() / bare_trivial.p99(), "<= 1.5x bare p99",
                judge_at_most(bridge_trivial.p99(), bare_trivial.p99(), 1.5)});
    // The bridge's tail against its own median, with no floor to compare.
    report.add({"trivial call p99 / p50", bridge_trivial.p99() / bridge_trivial.p50(), "", std::nullopt,
                std::nullopt, "<= 3", judge(bridge_trivial.p99() <= 3 * bridge_trivial.p50())});

    // The bare child made as many calls per block as the bridge, so dividing both CPU totals by
    // the bridge's count gives a per-call figure for each. For the same reason, judging the totals
    // below is the same as judging per call.
    const double trivial_calls = static_cast<double>(bridge_trivial.size());
    report.add({"trivial call: host CPU per call", bridge_cpu.host / trivial_calls, "us", bare_cpu.host / trivial_calls,
                bridge_cpu.host / bare_cpu.host, "<= 1.2x bare", judge_at_most(bridge_cpu.host, bare_cpu.host, 1.2)});
    report.add({"trivial call: child CPU per call", bridge_cpu.child / trivial_calls, "us",
                bare_cpu.child / trivial_calls, bridge_cpu.child / bare_cpu.child, "<= 1.5x bare",
                judge_at_most(bridge_cpu.child, bare_cpu.child, 1.5)});

    // --- Callbacks --------------------------------------------------------------
    std::fprintf(stderr, "Calls with callbacks...\n");
    const size_t callback_calls = scaled(options.scale, 3000);
    const size_t callback_blocks = 4;
    for (size_t index = 0; index < std::size(callback_counts); ++index) {
        const int count = callback_counts[index];
        // A call with `count` callbacks against one without, in pairs; the
        // bridge's pairs and the bare ones in alternating blocks.
        Samples bridge_added;
        Samples bare_added;
        const auto bare_with = bare_call(count);
        const auto bare_without = bare_call(0);
        for (size_t block = 0; block < callback_blocks; ++block) {
            // At scale 1 this is 3000 / 4 + 1 = 751 pairs a block, 3004 per side.
            const size_t share = callback_calls / callback_blocks + 1;
            // with_callbacks[index + 1] makes callback_counts[index] callbacks and
            // with_callbacks[0] makes none, so each difference is the cost of those callbacks
            // alone.
            time_paired(share, with_callbacks[index + 1], with_callbacks[0], bridge_added);
            time_paired(share, bare_with, bare_without, bare_added);
        }
        // The median added time divided by the count: for example, a median of 30 us added by 10
        // callbacks is 3 us a callback.
        const double ours = bridge_added.p50() / count;
        const double floor = bare_added.p50() / count;
        const std::string name = fmt::format("cost per callback, {} callback{} (p50)", count, count == 1 ? "" : "s");
        // A median difference of zero or below can serve neither as a divisor nor as a floor.
        if (floor <= 0) {
            // The machine's noise swamped the bare round trips: no floor to judge by.
            report.add({name, ours, "us", floor, std::nullopt, "<= 1.2x bare (floor lost in noise)", Verdict::info});
            continue;
        }
        report.add({name, ours, "us", floor, ours / floor, "<= 1.2x bare round trip", judge_at_most(ours, floor, 1.2)});
    }

    // --- Host threads -------------------------------------------------------------
    std::fprintf(stderr, "Host threads...\n");
    const size_t thread_calls = scaled(options.scale, 8000);
    double single_thread_rate = 0;
    for (unsigned threads : thread_counts) {
        // The calls are split over the threads, so the total work stays near thread_calls: 8000
        // over 8 threads is 1000 each.
        const size_t per_thread = std::max<size_t>(1, thread_calls / threads);
        // All threads share the one bare parent.
        const ThreadRun bare_run = time_threads(threads, per_thread, [&] { return bare_call(0); });
        const ThreadRun bridge_run = time_threads(threads, per_thread, [&] {
            // Built inside each worker thread, so each call carries that thread's environment.
            return HostThreadCall(host.function("BNCH_Nothing"), *no_parameters);
        });
        // thread_counts starts with 1, so the single-thread rate is set before the eight-thread
        // round judges against it.
        if (threads == 1) single_thread_rate = bridge_run.calls_per_second;
        // Several threads share the pipes: their throughput should stay near
        // the floor's, and more threads should not make the bridge slower.
        const bool near_floor = bridge_run.calls_per_second >= 0.9 * bare_run.calls_per_second;
        const char* target = threads == 1 ? "" : threads == 8 ? ">= 0.9x bare and 1 thread" : ">= 0.9x bare";
        // One thread is reported only; eight threads must also reach the single-thread rate; any
        // other count must stay within 0.9x of bare.
        const Verdict verdict = threads == 1   ? Verdict::info
                                : threads == 8 ? judge(near_floor && bridge_run.calls_per_second >= single_thread_rate)
                                               : judge(near_floor);
        report.add({fmt::format("{} host thread{}: calls per second", threads, threads == 1 ? "" : "s"),
                    bridge_run.calls_per_second, "1/s", bare_run.calls_per_second,
                    bridge_run.calls_per_second / bare_run.calls_per_second, target, verdict});
        report.add({fmt::format("{} host thread{}: p99", threads, threads == 1 ? "" : "s"),
                    bridge_run.latencies.p99(), "us", bare_run.latencies.p99(),
                    bridge_run.latencies.p99() / bare_run.latencies.p99(), "", Verdict::info});
    }

    // --- Memory ---------------------------------------------------------------------
    const size_t calls = scaled(options.scale, memory_calls);
    std::fprintf(stderr, "Memory over %zu calls...\n", calls);
    // The resident sizes bracket the long run, whose calls each make 3 callbacks
    // (with_callbacks[2]).
    const int64_t host_before = resident_kib(getpid());
    const int64_t child_before = resident_kib(bridge_child);
    Samples long_run;
    time_calls(calls, with_callbacks[2], long_run);
    const int64_t host_after = resident_kib(getpid());
    const int64_t child_after = resident_kib(bridge_child);
    // The bare child has served about as many calls by now.
    const int64_t bare_child_after = resident_kib(bare.child_pid());
    const std::string calls_text = fmt::format("{}k calls", calls / 1000);
    // The cast makes the division run in double, so the ratio keeps its fraction.
    report.add({"child RSS after start-up", child_after_startup / 1024.0, "MiB", bare_child_after_startup / 1024.0,
                static_cast<double>(child_after_startup) / bare_child_after_startup, "", Verdict::info});
    report.add({"child RSS after " + calls_text + " (bare: at the end)", child_after / 1024.0, "MiB", bare_child_after / 1024.0,
                static_cast<double>(child_after) / bare_child_after, "<= 1.3x bare",
                judge_at_most(static_cast<double>(child_after), static_cast<double>(bare_child_after), 1.3)});
    report.add({"child RSS growth over " + calls_text, (child_after - child_before) / 1024.0, "MiB", std::nullopt,
                std::nullopt, "", Verdict::info});
    report.add({"host RSS before " + calls_text, host_before / 1024.0, "MiB", std::nullopt, std::nullopt, "",
                Verdict::info});
    report.add({"host RSS growth over " + calls_text, (host_after - host_before) / 1024.0, "MiB", std::nullopt,
                std::nullopt, fmt::format("no growth (<= {:.0f} MiB)", host_growth_limit_kib / 1024),
                judge(host_after - host_before <= host_growth_limit_kib)});

    // --- Large values -----------------------------------------------------------
    const size_t container_bytes = scaled_payload(options.scale, bulk_container_bytes, 10'000'000);
    // At scale 1 the sizes are 100 MB and 10 M characters; at scale 0.01 both are raised to their
    // minimums of 10 MB and 1 M.
    const size_t text_units = scaled_payload(options.scale, bulk_text_units, 1'000'000);
    std::fprintf(stderr, "Large values (%zu MB containers, %zu M character texts)...\n", container_bytes / 1'000'000,
                 text_units / 1'000'000);
    {
        // Builds a DataVect of numbers, each narrowed to FMX_Int32; the largest used here,
        // 100000000, fits.
        const auto number_parameters = [](std::initializer_list<size_t> numbers) {
            fmx::DataVectUniquePtr parameters;
            for (size_t number : numbers) {
                fmx::DataUniquePtr value;
                value->SetAsNumber(fmx::FixPt(static_cast<FMX_Int32>(number)));
                parameters->PushBack(*value);
            }
            return parameters;
        };
        // One outgoing value at a time in the child's heap.
        const auto prepare = [&host, &number_parameters](size_t bytes, size_t characters) {
            return [&host, &number_parameters, bytes, characters] {
                fmx::Data result;
                call_function("BNCH_Prepare", host.function("BNCH_Prepare"), *number_parameters({bytes, characters}),
                              result);
            };
        };
        // Returns a check that the result, read as text, equals the expected count written in
        // decimal.
        const auto expect_number = [](const std::string& name, size_t expected) {
            return [name, expected](const fmx::Data& result) {
                const std::string answer = result.GetAsText().GetUTF8();
                if (answer != std::to_string(expected))
                    throw std::runtime_error(
                        fmt::format("{}: the function answered {}, not {}", name, answer, expected));
            };
        };
        fmx::DataVectUniquePtr container_parameter;
        {
            // The container bytes follow pattern_byte and are wrapped as one file named bench.bin.
            std::vector<uint8_t> bytes(container_bytes);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern_byte(i);
            fmx::DataUniquePtr value;
            value->SetBinaryData(
                fmx::BinaryData(fmx::Text("bench.bin"), static_cast<FMX_UInt32>(bytes.size()), bytes.data()));
            container_parameter->PushBack(*value);
        }
        fmx::DataVectUniquePtr text_parameter;
        {
            // Text of text_units letters cycling from a to z, the same text the plug-in's
            // pattern_char describes.
            std::string characters(text_units, ' ');
            for (size_t i = 0; i < characters.size(); ++i) characters[i] = pattern_char(i);
            fmx::DataUniquePtr value;
            value->SetAsText(fmx::Text(characters.c_str()), value->GetLocale());
            text_parameter->PushBack(*value);
        }
        const fmx::DataVectUniquePtr container_size = number_parameters({container_bytes});
        const fmx::DataVectUniquePtr text_size = number_parameters({text_units});

        const std::string container_name = fmt::format("{} MB", container_bytes / 1'000'000);
        const std::string text_name = fmt::format("{} M chars", text_units / 1'000'000);
        // Each entry holds a name, payload bytes, function, parameters, check and prepare. A text
        // counts 2 bytes a character, so 10 M characters are 20000000 bytes, and its PipeCopy
        // moves that many bytes.
        const std::vector<BulkCall> bulk_calls = {
            {"container into Java, " + container_name, container_bytes, "BNCH_ContainerIn",
             *container_parameter, expect_number("BNCH_ContainerIn", container_bytes), nullptr},
            {"container from Java, " + container_name, container_bytes, "BNCH_ContainerOut",
             *container_size,
             [container_bytes](const fmx::Data& result) {
                 const fmx::BinaryData& binary = result.GetBinaryData();
                 // The file stream is looked up by its FILE tag; a missing stream counts as size 0
                 // and fails the check.
                 const FMX_Int32 file = binary.GetIndex(fmx::QuadChar("FILE"));
                 const size_t size = file < 0 ? 0 : binary.GetSize(file);
                 if (result.GetNativeType() != fmx::Data::kDTBinary || size != container_bytes)
                     throw std::runtime_error(
                         fmt::format("BNCH_ContainerOut: a file of {} bytes came, not {}", size, container_bytes));
                 // The last bytes tell a shifted copy from the right one.
                 std::vector<uint8_t> tail(16);
                 // Reached only when size equals container_bytes, which is at least 10 MB, so
                 // subtracting 16 cannot wrap.
                 const size_t tail_start = size - tail.size();
                 binary.GetData(file, static_cast<FMX_UInt32>(tail_start), static_cast<FMX_UInt32>(tail.size()),
                                tail.data());
                 for (size_t i = 0; i < tail.size(); ++i)
                     if (tail[i] != pattern_byte(tail_start + i))
                         throw std::runtime_error(fmt::format("BNCH_ContainerOut: byte {} differs", tail_start + i));
             },
             prepare(container_bytes, 0)},
            {"text into Java, " + text_name, 2 * text_units, "BNCH_TextIn", *text_parameter,
             expect_number("BNCH_TextIn", text_units), nullptr},
            {"text from Java, " + text_name, 2 * text_units, "BNCH_TextOut", *text_size,
             [text_units](const fmx::Data& result) {
                 // Checks the length and the last unit: for 10000000 units, the last index 9999999
                 // mod 26 is 9, so the unit must be 'j'.
                 const std::vector<FMX_Unichar>& units = result.GetAsText().GetUnits();
                 const auto last = static_cast<FMX_Unichar>(pattern_char(text_units - 1));
                 if (units.size() != text_units || units.back() != last)
                     throw std::runtime_error(
                         fmt::format("BNCH_TextOut: a text of {} units came, not {}", units.size(), text_units));
             },
             prepare(0, text_units)},
        };
        // Each kind is prepared, warmed and timed in turn against the same bridge child.
        for (const BulkCall& bulk : bulk_calls) {
            std::fprintf(stderr, "  %s...\n", bulk.name.c_str());
            report_bulk(report, bulk, time_bulk(host, bulk, bulk_repetitions, bridge_child));
        }
        report.note("callback_cost",
                    "median of paired differences: a call with N callbacks timed right beside one without, "
                    "divided by N");
        report.note("bulk_peaks",
                    "peak resident size during a call above the size before it, the largest of all calls, "
                    "as a multiple of the payload (a text's payload is 2 bytes a character)");
    }

    // The table is always printed; the JSON is written only when --json names a file.
    std::printf("%s", report.table().c_str());
    if (!options.json.empty()) {
        std::ofstream out(options.json);
        out << report.json();
        // The stream's state after writing catches a file that could not be opened as well as a
        // failed write.
        if (!out) throw std::runtime_error(fmt::format("cannot write {}", options.json));
        std::printf("Results written to %s\n", options.json.c_str());
    }
    // Missed targets are only counted here; the exit status stays 0.
    if (report.missed_count() > 0) std::printf("%d target(s) missed\n", report.missed_count());
    return 0;
}

}  // namespace
}  // namespace bench

// Any std::exception from parsing or from the run is printed and becomes exit status 2.
int main(int argc, char** argv) {
    try {
        return bench::run(bench::parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bridge: %s\n", e.what());
        return 2;
    }
}

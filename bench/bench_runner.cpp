// Runs every measuring program as a process of its own, round after round with the order rotated, and writes the
// medians, the ratios that matter and a bar chart. Peak memory is the child's ru_maxrss from wait4, so a
// measurement never sees another one's pages.
//
//   bench_runner --bin DIR --out DIR [--runs N] [--title TEXT] [--note TEXT]... --input KIND:LABEL:PATH...
//
// KIND is "quads" or "triangles" (it selects the goal for reading against the floor).
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Given to alarm in the child. A child it kills has not exited normally, so RunChild marks that
// sample as failed.
constexpr unsigned kChildTimeoutSeconds = 900;
// A contender whose runs on one input have taken this long in all is not run again on it: the slowest peers
// take minutes a run, and one or two of their runs already say how far behind they are.
constexpr double kContenderBudgetSeconds = 60;

// One run of one contender. When ok is true, numbers is sure to hold "seconds", which Summarise
// and main read with at() and no further check.
struct Sample {
    bool ok = false;
    double peakMib = 0;
    double userSeconds = 0, sysSeconds = 0; // the child's own over its timed phase, else over its life (wait4)
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
};

// Reads a file through once, so that the next child finds it in the page cache: the peers that ran before it
// may have used enough memory to push it out, and the figures are about parsing, not about the disk.
void WarmPageCache(const std::string& path) {
    // A file that cannot be opened is passed over silently; the child that needs it then reports
    // the failure itself.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<char> buf(size_t(1) << 20);
    // The data is thrown away, since reading it is the whole purpose. The first short read ends
    // the loop, be it the end of the file or an error.
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {}
    std::fclose(f);
}

// The memory a child starts with. Fresh pages cost the kernel more when the machine has given freed memory
// back to its host: on a virtual machine whose balloon reports free pages, the host takes back freed 2 MiB
// blocks a few seconds after they are freed, and a fault must then wait for the host to back the page again.
// Warm: a large allocation is touched and freed just before the child, so that its first pages are at hand.
// Cold: the child starts once the freed memory has been reported (the reported count stops growing), or after
// a few seconds idle where nothing reports.
enum class MemoryState { kAsFound, kWarm, kCold };

// Declared early because FaultCosts uses it ahead of its definition.
std::string Fmt(const char* f, double v);

// Three times the 512 MiB that FaultCosts then measures, so the block freed beforehand is larger
// than the block timed.
constexpr size_t kWarmBytes = size_t(1536) << 20;
// Both paths belong to the kernel's page reporting and need not exist; ReadNumber gives NaN then,
// and WaitCold falls back to fixed times.
constexpr const char* kReportedKib = "/sys/module/page_reporting/parameters/reported_kib";
constexpr const char* kReportingDelayMs = "/sys/module/page_reporting/parameters/page_reporting_delay_ms";

double ReadNumber(const char* path) {
    std::ifstream in(path);
    // Extraction from a stream that did not open leaves the variable untouched, so a missing file
    // comes back as NaN rather than as zero.
    double v = NAN;
    in >> v;
    return v;
}

// Makes nBytes resident and gives them straight back to the kernel. It only prepares the machine:
// a failed mapping is ignored, and the child then starts with memory as it is.
void TouchAndFree(size_t nBytes, bool bHuge) {
    void* p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    // Only a hint, so its result is not checked. It has to come before the first write, because
    // the page size is settled when a page is faulted in.
    madvise(p, nBytes, bHuge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    // Volatile, so that the compiler cannot drop writes whose values nobody reads.
    volatile char* c = static_cast<char*>(p);
    // One write per 4 KiB is enough to fault in every small page. With huge pages the first write
    // in a block brings in the whole block and the others just hit it.
    for (size_t i = 0; i < nBytes; i += 4096) c[i] = 1;
    munmap(p, nBytes);
}

// Waits until freed memory has been taken back: the reporting delay twice over, then until the reported count
// has stood still for a second (at most 20 s in all). Returns the KiB reported while it waited.
double WaitCold() {
    const double before = ReadNumber(kReportedKib);
    // Without a reported count there is nothing to watch, so a fixed pause stands in. The NaN
    // result shows up as "n/a" in the fault cost line.
    if (std::isnan(before)) {
        sleep(5);
        return NAN;
    }
    const double delayMs = ReadNumber(kReportingDelayMs);
    // The delay is in milliseconds and usleep takes microseconds. A delay of 2000 ms, also the
    // value assumed when it cannot be read, gives min(10000, 4000) = 4000 ms, a pause of 4 s. The
    // cap of 10 s and the ten one-second polls below make up the 20 s limit.
    usleep(useconds_t(std::min(10000.0, 2 * (std::isnan(delayMs) ? 2000 : delayMs)) * 1000));
    double last = ReadNumber(kReportedKib);
    for (int i = 0; i < 10; ++i) {
        sleep(1);
        const double now = ReadNumber(kReportedKib);
        // Two equal readings a second apart count as standing still. If the count is still growing
        // after the tenth poll, the wait ends anyway.
        if (now == last) break;
        last = now;
    }
    // The count is cumulative, so the difference from the first reading is what was reported
    // during this wait.
    return last - before;
}

// Called directly before a child is started. For kAsFound neither condition holds and nothing is
// done.
void Prepare(MemoryState state) {
    if (state == MemoryState::kWarm) TouchAndFree(kWarmBytes, true);
    if (state == MemoryState::kCold) WaitCold();
}

// Seconds per GiB of fresh memory, faulted a page at a time.
double FaultSecondsPerGib(size_t nBytes, bool bHuge) {
    // The mapping, the hint and the unmapping stay outside the clock; only the touching loop is
    // timed. If 512 MiB take 0.1 s, the result is 0.1 / 0.5 = 0.2 s per GiB. A failed mapping
    // gives NaN.
    void* p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return NAN;
    madvise(p, nBytes, bHuge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    volatile char* c = static_cast<char*>(p);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < nBytes; i += 4096) c[i] = 1;
    const auto t1 = std::chrono::steady_clock::now();
    munmap(p, nBytes);
    return std::chrono::duration<double>(t1 - t0).count() / (double(nBytes) / double(1 << 30));
}

// What fresh memory costs on this machine in both states, for the results' header.
std::string FaultCosts() {
    const size_t n = size_t(512) << 20;
    std::ostringstream o;
    // Each measurement faults and frees memory itself and so changes the state the next one would
    // find. That is why the wanted state is set up anew before each of the four.
    TouchAndFree(kWarmBytes, true);
    const double warmHuge = FaultSecondsPerGib(n, true);
    TouchAndFree(kWarmBytes, true);
    const double warmSmall = FaultSecondsPerGib(n, false);
    const double reported = WaitCold();
    const double coldHuge = FaultSecondsPerGib(n, true);
    // Waits again because the measurement above has just freed its own 512 MiB. The amount
    // reported this time is not kept; the text quotes the first wait.
    WaitCold();
    const double coldSmall = FaultSecondsPerGib(n, false);
    // The reported count is in KiB, hence the division by 1024 for MiB.
    o << "fresh memory, s per GiB (512 MiB touched a page at a time): huge pages warm " << Fmt("%.3f", warmHuge)
      << ", cold " << Fmt("%.3f", coldHuge) << "; 4 KiB pages warm " << Fmt("%.3f", warmSmall) << ", cold "
      << Fmt("%.3f", coldSmall) << " (the cold wait saw " << Fmt("%.0f", reported / 1024)
      << " MiB of freed memory reported to the host)";
    return o.str();
}

// Forks, runs argv with its output piped back, and takes the child's own resource usage.
Sample RunChild(const std::vector<std::string>& argv) {
    // A default sample has ok = false, so returning it early when pipe or fork fails counts as a
    // failed run.
    Sample s;
    int fds[2];
    if (pipe(fds) != 0) return s;
    const pid_t pid = fork();
    if (pid < 0) return s;
    if (pid == 0) {
        // The child's standard output becomes the pipe. Both original descriptors are closed
        // afterwards, as the duplicate is all it needs. Its standard error is left alone and still
        // reaches the terminal.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        alarm(kChildTimeoutSeconds); // survives exec: a hung contender is killed, not waited for forever
        // execv wants a null-terminated array of non-const pointers. They point into argv's
        // strings, which stay alive in the child until the exec replaces it.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the flushing of stdio buffers copied from the
        // parent, and the non-zero status makes the parent mark the run as failed.
        _exit(127);
    }
    // The parent must drop its write end, or the read loop would never see the end of the output:
    // a pipe ends only when its last writer has closed it.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // The output is drained before waiting. The other way round, a child that fills the pipe would
    // block on its write while the parent blocks in wait4.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage ru{};
    // wait4 rather than getrusage(RUSAGE_CHILDREN), because it gives the usage of this one child
    // and not a figure over all children so far.
    wait4(pid, &status, 0, &ru);
    // Linux gives ru_maxrss in KiB, so 2048 becomes 2 MiB.
    s.peakMib = double(ru.ru_maxrss) / 1024.0;
    s.userSeconds = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) * 1e-6;
    s.sysSeconds = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) * 1e-6;

    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Lines without the RESULT prefix are skipped, so a library may print its own messages to
        // standard output without harm.
        if (line.rfind("RESULT", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        // Fields are split at white space, so a value cannot contain a blank. A field without '='
        // is ignored.
        for (std::string kv; fields >> kv;) {
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
            char* end = nullptr;
            const double d = std::strtod(value.c_str(), &end);
            // A value is a number only if strtod consumes all of it. "1.5" goes to numbers;
            // "1.2.3" stops at the second dot and goes to texts.
            if (end && *end == '\0' && !value.empty())
                s.numbers[key] = d;
            else
                s.texts[key] = value;
        }
        // The child's own "ok" field is not looked at here: what counts is a reported time and,
        // below, the exit status.
        s.ok = s.numbers.count("seconds") != 0;
    }
    // the timed phase's own CPU seconds, where the child gives them, like its wall time
    if (s.numbers.count("user_seconds") && s.numbers.count("sys_seconds")) {
        // Replaces the wait4 figures, which also include start-up and teardown. Peak memory has no
        // such split and stays that of the whole process.
        s.userSeconds = s.numbers.at("user_seconds");
        s.sysSeconds = s.numbers.at("sys_seconds");
    }
    // Comes last so that it overrules the parsed line: a child that printed its result and then
    // crashed or returned non-zero still counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.ok = false;
    return s;
}

// Takes a copy because it sorts. An even count averages the middle two: 10, 1, 4, 2 sorts to 1, 2,
// 4, 10 and gives 3. An empty list gives NaN, which Fmt prints as "n/a".
double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One row of the tables and the chart. A program may serve several contenders that differ in
// arguments or memory state only.
struct Contender {
    // The key to samples and summaries. Ratios, Notes, BarColour and the report look contenders up
    // by these literal strings, so a renamed id must be changed there as well.
    std::string id;
    std::string title;
    std::string chartLabel;
    std::string program;
    std::vector<std::string> args; // FILE and BIN stand for the input and its binary model
    bool peer;
    MemoryState state;
};

// Our rows run in both memory states, so that a memory policy is judged on both; the peers as they find it, but
// for fast_obj, whose figures our goals are set against state by state.
const std::vector<Contender>& Contenders() {
    // Built once, on the first call, and constant from then on. The order of this list is the
    // order of the table rows and chart bars, and the starting point of the rotation.
    static const std::vector<Contender> list = [] {
        // Each of these entries becomes two contenders, a warm one under the plain id and a cold
        // one with "_cold" added. The mode and file words turn into the arguments of bench_ours;
        // no thread count is passed, so these run on one thread.
        const struct {
            const char *id, *title, *chartLabel, *mode, *file;
        } ours[] = {
            {"floor", "floor: the reader's 1 MiB pieces, count line ends", "floor: count line ends", "floor", "FILE"},
            {"read", "ours: read (OBJ text into the parsed model)", "ours: read", "read", "FILE"},
            {"load", "ours: whole Load, flat", "ours: whole Load", "load", "FILE"},
            {"binread", "ours: read the binary model", "ours: read binary model", "read", "BIN"},
            {"binload", "ours: whole Load of the binary model", "ours: Load binary model", "load", "BIN"},
        };
        std::vector<Contender> v;
        for (const auto& o : ours) {
            v.push_back({o.id,
                         std::string(o.title) + ", warm",
                         std::string(o.chartLabel) + ", warm",
                         "bench_ours",
                         {o.mode, o.file},
                         false,
                         MemoryState::kWarm});
            // Ratios builds its ids with this same suffix and Notes strips it again, so the
            // spelling has to agree in all three places.
            v.push_back({std::string(o.id) + "_cold",
                         std::string(o.title) + ", cold",
                         std::string(o.chartLabel) + ", cold",
                         "bench_ours",
                         {o.mode, o.file},
                         false,
                         MemoryState::kCold});
        }
        // Set up here but appended further down, after the scaling and every-core rows, which
        // fixes their place in the report.
        const Contender peers[] = {
            {"tinyobj",
             "tinyobjloader LoadObj",
             "tinyobjloader LoadObj",
             "bench_tinyobj",
             {"FILE"},
             true,
             MemoryState::kAsFound},
            {"assimp_bare",
             "Assimp ReadFile, flags 0",
             "Assimp, flags 0",
             "bench_assimp",
             {"bare", "FILE"},
             true,
             MemoryState::kAsFound},
            {"assimp_full",
             "Assimp ReadFile, Triangulate + JoinIdenticalVertices + GenSmoothNormals",
             "Assimp, full pipeline",
             "bench_assimp",
             {"full", "FILE"},
             true,
             MemoryState::kAsFound},
            {"osg_plain",
             "OpenSceneGraph OBJ plugin, readNodeFile with noTriStripPolygons",
             "OSG plugin, no strips",
             "bench_osg",
             {"notristrip", "FILE"},
             true,
             MemoryState::kAsFound},
            {"osg_default",
             "OpenSceneGraph OBJ plugin, readNodeFile with default options",
             "OSG plugin, default",
             "bench_osg",
             {"default", "FILE"},
             true,
             MemoryState::kAsFound},
            {"openmesh",
             "OpenMesh read_mesh (PolyMesh, vertex normals and texture coordinates)",
             "OpenMesh read_mesh",
             "bench_openmesh",
             {"FILE"},
             true,
             MemoryState::kAsFound},
        };
        // The scaling curve of our read on 2, 4, 8 and every core (SetLoadThreads), and the whole Load on every
        // core in both states, against rapidobj, which parses on every core.
        for (const char* n : {"2", "4", "8", "0"}) {
            // The "0" is passed on to the child, where it means one thread per core. Its id ends
            // in "all" instead of the digit, which makes it "read_tall".
            const std::string cores = *n == '0' ? std::string("every core") : std::string(n) + " threads";
            v.push_back({std::string("read_t") + (*n == '0' ? "all" : n),
                         "ours: read on " + cores + ", warm",
                         "ours: read, " + cores,
                         "bench_ours",
                         {"read", "FILE", n},
                         false,
                         MemoryState::kWarm});
        }
        // An empty suffix is the warm pass, and *sfx tells the two apart. In each pass our Load
        // and rapidobj are added next to each other, so that the pair to compare stands together.
        for (const auto& [sfx, state] :
             {std::pair<const char*, MemoryState>{"", MemoryState::kWarm}, {"_cold", MemoryState::kCold}}) {
            const std::string name = *sfx ? ", cold" : ", warm";
            v.push_back({std::string("load_tall") + sfx,
                         "ours: whole Load, flat, on every core" + name,
                         "ours: whole Load, every core" + name,
                         "bench_ours",
                         {"load", "FILE", "0"},
                         false,
                         state});
            v.push_back({std::string("rapidobj") + sfx,
                         "rapidobj ParseFile (parse only, every core)" + name,
                         "rapidobj, parse only" + name,
                         "bench_rapidobj",
                         {"FILE"},
                         true,
                         state});
        }
        // std::begin and std::end work on the plain array, so peers can be added to it without a
        // count to maintain.
        v.insert(v.end(), std::begin(peers), std::end(peers));
        for (const auto& [sfx, state] :
             {std::pair<const char*, MemoryState>{"", MemoryState::kWarm}, {"_cold", MemoryState::kCold}}) {
            const std::string name = *sfx ? ", cold" : ", warm";
            v.push_back({std::string("fastobj") + sfx,
                         "fast_obj fast_obj_read (parse only)" + name,
                         "fast_obj, parse only" + name,
                         "bench_fastobj",
                         {"FILE"},
                         true,
                         state});
        }
        return v;
    }();
    return list;
}

// One --input option and all that was measured on it. The binary model sits beside the OBJ file
// under the same path plus ".bin". samples is keyed by contender id and has no entry for a
// contender that never ran.
struct Input {
    std::string kind, label, path, bin;
    double bytes = 0;
    // True only if this run of the program wrote the binary model; contenders with a BIN argument
    // are skipped otherwise.
    bool packed = false;
    std::map<std::string, std::vector<Sample>> samples;
};

// The medians of one contender on one input. The figures start as NaN, so a contender without a
// successful run needs no special case: NaN passes through the arithmetic and is printed as "n/a".
struct Summary {
    bool have = false;
    double seconds = NAN, userSeconds = NAN, sysSeconds = NAN, peakMib = NAN, runs = 0, failures = 0;
    std::map<std::string, double> medians;
    std::map<std::string, std::string> texts;
    // Looks up the median of a key from the RESULT line. A key the child did not print gives NaN
    // instead of an exception.
    double Get(const std::string& k) const {
        auto it = medians.find(k);
        return it == medians.end() ? NAN : it->second;
    }
};

// Failed samples are only counted and do not enter a median. Each key gets its own median, so
// figures of one summary can stem from different runs: the medians of read_seconds and
// build_seconds need not add up to that of seconds.
Summary Summarise(const std::vector<Sample>& samples) {
    Summary s;
    std::map<std::string, std::vector<double>> values;
    std::vector<double> secs, peaks, users, syss;
    for (const auto& x : samples) {
        if (!x.ok) {
            s.failures += 1;
            continue;
        }
        secs.push_back(x.numbers.at("seconds"));
        peaks.push_back(x.peakMib);
        users.push_back(x.userSeconds);
        syss.push_back(x.sysSeconds);
        for (const auto& kv : x.numbers) values[kv.first].push_back(kv.second);
        // Texts have no median; the last successful run's value stands.
        for (const auto& kv : x.texts) s.texts[kv.first] = kv.second;
    }
    s.runs = double(secs.size());
    // With no successful run, have stays false and only the failure count is filled in. Notes uses
    // it to tell "failed in every run" from "not run".
    if (secs.empty()) return s;
    s.have = true;
    s.seconds = Median(secs);
    s.peakMib = Median(peaks);
    s.userSeconds = Median(users);
    s.sysSeconds = Median(syss);
    for (auto& kv : values) s.medians[kv.first] = Median(kv.second);
    return s;
}

// Tests for read permission, so a file that exists but cannot be read counts as absent.
bool FileExists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

// Gives 0 for a file that cannot be opened. main turns away inputs of size 0 or less, so the sizes
// used in the rates and ratios are positive.
double FileBytes(const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const double n = double(ftello(f));
    std::fclose(f);
    return n;
}

// The format must take exactly one double. Text beyond 63 characters would be cut off by snprintf,
// which the short numeric formats used here do not come near.
std::string Fmt(const char* f, double v) {
    if (std::isnan(v)) return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) {
            const size_t c = line.find(':');
            // Skips the colon and the blank after it. The first matching line is enough, though
            // the file repeats it for each logical CPU.
            return c == std::string::npos ? line : line.substr(c + 2);
        }
    return "unknown";
}

double MemTotalGib() {
    std::ifstream in("/proc/meminfo");
    // The kernel gives this figure in KiB, and 1048576 KiB are one GiB: 16777216 becomes 16.
    // strtod skips the padding and stops at the unit.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("MemTotal:", 0) == 0) return std::strtod(line.c_str() + 9, nullptr) / 1048576.0;
    return NAN;
}

// Other work on the machine shows in the figures; the load average says how much there was.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    // The names a, b and c take the 1, 5 and 15 minute averages. If the file cannot be opened they
    // stay NaN and the text reads "n/a n/a n/a".
    double a = NAN, b = NAN, c = NAN;
    in >> a >> b >> c;
    return Fmt("%.2f", a) + " " + Fmt("%.2f", b) + " " + Fmt("%.2f", c);
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    char b[64];
    // gmtime rather than localtime, to agree with the literal "UTC" in the format.
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return b;
}

// One row of the ratio table. The goal is only text for the reader; met is worked out separately,
// so a changed limit has to be changed in both.
struct Ratio {
    std::string what;
    double value;
    std::string unit; // "x", "%" or " MiB"
    std::string goal; // empty: reported, no goal
    int met;          // 1 met, 0 not met, -1 no goal or no figure
};

// Every id used here must be a key of s, since at() throws otherwise. main ensures that by making
// a summary for each contender, even one that never ran; its NaN figures then carry through the
// divisions.
std::vector<Ratio> Ratios(const Input& in, const std::map<std::string, Summary>& s) {
    auto sec = [&](const char* id) { return s.at(id).seconds; };
    auto peak = [&](const char* id) { return s.at(id).peakMib; };
    // NaN has to be caught first: a comparison with it is false, so a missing figure would
    // otherwise be shown as a goal not met.
    auto judge = [](double v, bool ok) { return std::isnan(v) ? -1 : (ok ? 1 : 0); };
    std::vector<Ratio> r;
    // The limit depends on the kind of input. For quads, a read of 0.28 s against a floor of 0.20
    // s gives 1.4 and meets the 1.5.
    const double floorGoal = in.kind == "triangles" ? 2.5 : 1.5;
    for (const char* state : {"", "_cold"}) {
        const std::string sfx = state, name = *state ? ", cold" : ", warm";
        const double readVsFloor = sec(("read" + sfx).c_str()) / sec(("floor" + sfx).c_str());
        r.push_back({"our read time / floor time" + name, readVsFloor, "x", "<= " + Fmt("%.1f", floorGoal),
                     judge(readVsFloor, readVsFloor <= floorGoal)});
        // Peer time over our time, so larger is better and the goal is a lower bound. Assimp and
        // tinyobjloader have no warm or cold variant, so the same peer figure is used in both
        // passes.
        const double assimpFull = sec("assimp_full") / sec(("load" + sfx).c_str());
        r.push_back({"Assimp full pipeline time / our Load time" + name, assimpFull, "x", ">= 10",
                     judge(assimpFull, assimpFull >= 10)});
        const double tinyLoad = sec("tinyobj") / sec(("load" + sfx).c_str());
        r.push_back({"tinyobjloader LoadObj time / our Load time" + name, tinyLoad, "x", ">= 3",
                     judge(tinyLoad, tinyLoad >= 3)});
        // The other way up from the two ratios above: our time over theirs, so smaller is better
        // and the goal is an upper bound. Our side includes building the scene while fast_obj only
        // parses.
        const double loadVsFastObj = sec(("load" + sfx).c_str()) / sec(("fastobj" + sfx).c_str());
        r.push_back({"our whole Load time / fast_obj parse time" + name, loadVsFastObj, "x", "<= 1.5",
                     judge(loadVsFastObj, loadVsFastObj <= 1.5)});
        const double readVsFastObj = sec(("read" + sfx).c_str()) / sec(("fastobj" + sfx).c_str());
        r.push_back({"our read time / fast_obj parse time" + name, readVsFastObj, "x", "<= 1",
                     judge(readVsFastObj, readVsFastObj <= 1)});
        // both over the timed phase only, so that they compare
        const double readUserVsFastObj = s.at("read" + sfx).userSeconds / s.at("fastobj" + sfx).userSeconds;
        r.push_back({"our read user time / fast_obj parse user time" + name, readUserVsFastObj, "x", "<= 1",
                     judge(readUserVsFastObj, readUserVsFastObj <= 1)});
    }
    const double coldVsWarm = sec("load_cold") / sec("load");
    r.push_back({"our Load time, cold / warm", coldVsWarm, "x", "", -1});
    // Both sides are in MiB, with the file's bytes divided by 1048576. Only triangle inputs have a
    // goal here; for others the ratio is merely reported.
    const double peakVsFile = peak("load_cold") / (in.bytes / 1048576.0);
    r.push_back({"our Load peak RSS / file size (cold)", peakVsFile, "x", in.kind == "triangles" ? "<= 2.5" : "",
                 in.kind == "triangles" ? judge(peakVsFile, peakVsFile <= 2.5) : -1});
    // Relates kernel time to memory used, so that programs with different footprints can be
    // compared. With 0.5 s of system time and a peak of 2048 MiB the result is 0.5 / 2 = 0.25 s
    // per GiB.
    auto sysPerGib = [&](const char* id) { return s.at(id).sysSeconds / (s.at(id).peakMib / 1024.0); };
    r.push_back({"our Load kernel s per GiB of peak, cold", sysPerGib("load_cold"), " s", "", -1});
    r.push_back({"tinyobjloader kernel s per GiB of peak", sysPerGib("tinyobj"), " s", "", -1});
    const double fastObjSysPerGib = sysPerGib("fastobj_cold"), sysVsFastObj = sysPerGib("load_cold") / fastObjSysPerGib;
    r.push_back({"fast_obj kernel s per GiB of peak, cold", fastObjSysPerGib, " s", "", -1});
    r.push_back({"our Load / fast_obj kernel s per GiB of peak, cold", sysVsFastObj, "x", "<= 1",
                 judge(sysVsFastObj, sysVsFastObj <= 1)});
    // From here to the OpenMesh row the ratios are for information: the goal is empty and met is
    // -1, so the table shows a dash for both.
    r.push_back({"tinyobjloader LoadObj time / our read time", sec("tinyobj") / sec("read"), "x", "", -1});
    r.push_back({"Assimp flags 0 time / our read time", sec("assimp_bare") / sec("read"), "x", "", -1});
    r.push_back(
        {"OpenSceneGraph plugin (no strips) time / our Load time", sec("osg_plain") / sec("load"), "x", "", -1});
    r.push_back(
        {"OpenSceneGraph plugin (default) time / our Load time", sec("osg_default") / sec("load"), "x", "", -1});
    r.push_back({"OpenMesh read_mesh time / our Load time", sec("openmesh") / sec("load"), "x", "", -1});
    const Summary& load = s.at("load");
    // Both times come from the child's own split of a single Load, not from comparing separate
    // programs.
    const double buildVsRead = load.Get("build_seconds") / load.Get("read_seconds");
    r.push_back({"build / read, within our Load", buildVsRead, "x", "<= 1", judge(buildVsRead, buildVsRead <= 1)});
    const double binRead = sec("read") / sec("binread");
    r.push_back({"text read time / binary read time", binRead, "x", ">= 3", judge(binRead, binRead >= 3)});
    // The binary Load cannot be split by its progress reports, so the build time is estimated as
    // whole Load minus the separate read. With 0.4 s and 0.1 s the share is 100 * 0.3 / 0.4 = 75
    // %.
    const double binBuildShare = 100.0 * (sec("binload") - sec("binread")) / sec("binload");
    r.push_back({"building's share of the binary model's whole Load", binBuildShare, "%", "> 50%",
                 judge(binBuildShare, binBuildShare > 50)});
    const double memAssimp = peak("load") / peak("assimp_full");
    r.push_back({"our Load peak RSS / Assimp full pipeline peak RSS", memAssimp, "x", "<= 0.5",
                 judge(memAssimp, memAssimp <= 0.5)});
    r.push_back({"our Load peak RSS / tinyobjloader peak RSS", peak("load") / peak("tinyobj"), "x", "", -1});
    r.push_back({"our Load peak RSS / fast_obj peak RSS", peak("load") / peak("fastobj"), "x", "", -1});
    // on every core
    for (const char* state : {"", "_cold"}) {
        const std::string sfx = state, name = *state ? ", cold" : ", warm";
        // Only the ids with "_tall" use every core on our side; rapidobj does so without being
        // told.
        const double vsRapid = sec(("load_tall" + sfx).c_str()) / sec(("rapidobj" + sfx).c_str());
        r.push_back({"our whole Load on every core / rapidobj parse time" + name, vsRapid, "x", "<= 1",
                     judge(vsRapid, vsRapid <= 1)});
    }
    // The goal is 70 % of perfect scaling: 1.4 for 2 threads, 2.8 for 4 and 5.6 for 8. The
    // unrounded product is what is compared; the text shows one decimal.
    for (const auto& [id, n] : {std::pair<const char*, double>{"read_t2", 2}, {"read_t4", 4}, {"read_t8", 8}}) {
        const double speedup = sec("read") / sec(id);
        r.push_back({"our read, 1 thread / " + Fmt("%.0f", n) + " threads", speedup, "x", ">= " + Fmt("%.1f", 0.7 * n),
                     judge(speedup, speedup >= 0.7 * n)});
    }
    r.push_back({"our read, 1 thread / every core", sec("read") / sec("read_tall"), "x", "", -1});
    // Our side uses every core here, while the peer's figure is the same one as in the
    // single-threaded comparison. The goal applies to quads only.
    const double assimpAll = sec("assimp_full") / sec("load_tall");
    r.push_back({"Assimp full pipeline time / our Load time on every core", assimpAll, "x",
                 in.kind == "quads" ? ">= 10" : "", in.kind == "quads" ? judge(assimpAll, assimpAll >= 10) : -1});
    // The floor itself runs on one thread, so this sets a many-threaded read against a
    // single-threaded scan of the file.
    const double allVsFloor = sec("read_tall") / sec("floor");
    r.push_back({"our read on every core / floor time", allVsFloor, "x", "<= 2", judge(allVsFloor, allVsFloor <= 2)});
    const double memAll = peak("load_tall") / peak("load");
    r.push_back({"our Load peak RSS, every core / one thread", memAll, "x", "<= 1.2", judge(memAll, memAll <= 1.2)});
    // model_bytes is the child's own count of what the parsed model holds, so the difference is
    // the rest of the process together with the overhead of reading. It is a plain amount in MiB
    // and not a quotient.
    const double overModel = peak("read") - s.at("read").Get("model_bytes") / 1048576.0; // warm
    r.push_back({"our read: peak RSS minus parsed-model bytes", overModel, " MiB", "<= 16 MiB",
                 judge(overModel, overModel <= 16)});
    return r;
}

// Builds the last column of a result row. The id is first reduced to its family, so that variants
// share one text: "load_tall_cold" loses "_cold" and then becomes "load", and "read_t4" becomes
// "read".
std::string Notes(const std::string& idGiven, const Summary& s, const Input& in) {
    std::string id =
        idGiven.substr(0, idGiven.rfind("_cold") == std::string::npos ? idGiven.size() : idGiven.rfind("_cold"));
    if (id.rfind("read_t", 0) == 0) id = "read";
    if (id == "load_tall") id = "load";
    std::ostringstream o;
    // Must come before the figures, as there are none to print without a successful run.
    if (!s.have) return s.failures ? "failed in every run" : "not run";
    if (id == "floor") o << Fmt("%.0f", s.Get("lines")) << " lines";
    if (id == "read" || id == "binread")
        o << Fmt("%.0f", s.Get("positions")) << " v, " << Fmt("%.0f", s.Get("texcoords")) << " vt, "
          << Fmt("%.0f", s.Get("normals")) << " vn, " << Fmt("%.0f", s.Get("elements")) << " elements in "
          << Fmt("%.0f", s.Get("groups")) << " groups; model " << Fmt("%.1f", s.Get("model_bytes") / 1048576.0)
          << " MiB";
    // The size is taken from the disk as the report is written, so the packed file must still be
    // there.
    if (id == "binread") o << "; file " << Fmt("%.1f", FileBytes(in.bin) / 1e6) << " MB";
    // a binary model reports no progress while it is read, so only the text Load splits into its phases
    if (id == "binload")
        o << Fmt("%.0f", s.Get("renderables")) << " renderables, " << Fmt("%.0f", s.Get("vertices")) << " vertices, "
          << Fmt("%.0f", s.Get("triangles")) << " triangles";
    // Only contenders reduced to "load" get here; the binary Load keeps its own id and is handled
    // above.
    if (id == "load")
        o << "read " << Fmt("%.3f", s.Get("read_seconds")) << " s + build " << Fmt("%.3f", s.Get("build_seconds"))
          << " s; " << Fmt("%.0f", s.Get("renderables")) << " renderables, " << Fmt("%.0f", s.Get("vertices"))
          << " vertices, " << Fmt("%.0f", s.Get("triangles")) << " triangles";
    if (id == "tinyobj")
        o << Fmt("%.0f", s.Get("shapes")) << " shapes, " << Fmt("%.0f", s.Get("triangles")) << " triangles";
    if (id == "osg_plain" || id == "osg_default")
        o << Fmt("%.0f", s.Get("geometries")) << " geometries, " << Fmt("%.0f", s.Get("vertices")) << " vertices, "
          << Fmt("%.0f", s.Get("primitive_sets")) << " primitive sets";
    if (id == "openmesh")
        o << Fmt("%.0f", s.Get("vertices")) << " vertices, " << Fmt("%.0f", s.Get("faces")) << " faces";
    if (id == "rapidobj")
        o << Fmt("%.0f", s.Get("positions")) << " v, " << Fmt("%.0f", s.Get("faces")) << " faces, "
          << Fmt("%.0f", s.Get("indices")) << " indices in " << Fmt("%.0f", s.Get("shapes")) << " shapes; "
          << Fmt("%.0f", s.Get("materials")) << " materials";
    if (id == "fastobj")
        o << Fmt("%.0f", s.Get("positions")) << " v, " << Fmt("%.0f", s.Get("faces")) << " faces, "
          << Fmt("%.0f", s.Get("indices")) << " indices in " << Fmt("%.0f", s.Get("groups")) << " groups, "
          << Fmt("%.0f", s.Get("objects")) << " objects; " << Fmt("%.0f", s.Get("materials")) << " materials";
    if (id == "assimp_bare" || id == "assimp_full")
        o << Fmt("%.0f", s.Get("meshes")) << " meshes, " << Fmt("%.0f", s.Get("vertices")) << " vertices, "
          << Fmt("%.0f", s.Get("faces")) << " faces";
    // For a contender that reports no such key Get gives NaN, the comparison is false and nothing
    // is added.
    if (s.Get("log_messages") > 0) o << "; " << Fmt("%.0f", s.Get("log_messages")) << " log messages";
    if (s.failures) o << "; " << Fmt("%.0f", s.failures) << " failed runs";
    return o.str();
}

// Exact ids are tested first, then the prefixes of our runs on several threads, and whatever is
// left gets the common blue. "read_cold" does not begin with "read_t" and so keeps that blue.
const char* BarColour(const std::string& id) {
    if (id == "floor") return "#9e9e9e";
    if (id == "tinyobj") return "#e6a23c";
    if (id == "assimp_bare") return "#f08c6c";
    if (id == "assimp_full") return "#d9534f";
    if (id == "osg_plain") return "#8fbf6a";
    if (id == "osg_default") return "#4f8f3a";
    if (id == "openmesh") return "#9b6fc2";
    if (id == "fastobj" || id == "fastobj_cold") return "#1f9e9a";
    if (id == "rapidobj" || id == "rapidobj_cold") return "#c2185b";
    if (id.rfind("read_t", 0) == 0 || id.rfind("load_tall", 0) == 0) return "#1f4f9e";
    return "#3b7dd8";
}

// Covers the characters that matter in element text. Quotes pass unchanged, so the result is meant
// for use between tags and not inside an attribute.
std::string Escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '&')
            o += "&amp;";
        else if (c == '<')
            o += "&lt;";
        else if (c == '>')
            o += "&gt;";
        else
            o += c;
    }
    return o;
}

// Two bar columns per input: throughput (file MB per median second) and peak resident memory.
void WriteSvg(const std::string& path, const std::vector<Input>& inputs,
              const std::vector<std::map<std::string, Summary>>& sums, const std::string& subtitle) {
    // The columns follow from these: colA = 10 + 190 = 200, colB = 200 + 230 + 90 = 520, width =
    // 520 + 230 + 90 = 840. The gap leaves room for the number written after a full-length bar.
    const int labelW = 190, barW = 230, gap = 90, rowH = 22, left = 10;
    const int colA = left + labelW, colB = colA + barW + gap;
    const int width = colB + barW + gap;
    int height = 60;
    // Has to match how y advances in the drawing loop: 40 for an input's headings, one row per
    // contender and 20 below. With 26 contenders that is 40 + 572 + 20 = 632 for each input.
    for (size_t i = 0; i < inputs.size(); ++i) height += 40 + rowH * int(Contenders().size()) + 20;
    std::ofstream o(path);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    o << "<text x=\"" << left
      << "\" y=\"20\" font-size=\"15\" font-weight=\"bold\">OBJ import: throughput and peak "
         "memory (medians)</text>\n";
    o << "<text x=\"" << left << "\" y=\"38\" fill=\"#555\">" << Escape(subtitle) << "</text>\n";
    int y = 60;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto& s = sums[i];
        // The maxima are found per input, so the longest bar in each block fills its column, and
        // bar lengths can be compared within a block but not between inputs.
        double maxRate = 0, maxPeak = 0;
        for (const auto& c : Contenders()) {
            const Summary& x = s.at(c.id);
            if (!x.have) continue;
            // The median time is turned into a rate, so in the left column a longer bar is better,
            // while in the right one a shorter bar is.
            maxRate = std::max(maxRate, inputs[i].bytes / 1e6 / x.seconds);
            maxPeak = std::max(maxPeak, x.peakMib);
        }
        o << "<text x=\"" << left << "\" y=\"" << y + 16 << "\" font-size=\"13\" font-weight=\"bold\">"
          << Escape(inputs[i].label) << "</text>\n";
        o << "<text x=\"" << colA << "\" y=\"" << y + 32 << "\" fill=\"#555\">MB of OBJ text per second</text>\n";
        o << "<text x=\"" << colB << "\" y=\"" << y + 32 << "\" fill=\"#555\">peak resident memory, MiB</text>\n";
        y += 40;
        for (const auto& c : Contenders()) {
            // Contenders without a result keep their row, showing "n/a", so the height computed
            // above still fits.
            const Summary& x = s.at(c.id);
            o << "<text x=\"" << colA - 6 << "\" y=\"" << y + 15 << "\" text-anchor=\"end\">" << Escape(c.chartLabel)
              << "</text>\n";
            if (x.have) {
                const double rate = inputs[i].bytes / 1e6 / x.seconds;
                // Scales to the column: a rate of 300 with a maximum of 600 gives 230 * 300 / 600
                // = 115. The width drawn is at least 1, so that a very slow contender still shows
                // a sliver.
                const int wa = maxRate > 0 ? int(std::lround(barW * rate / maxRate)) : 0;
                const int wb = maxPeak > 0 ? int(std::lround(barW * x.peakMib / maxPeak)) : 0;
                o << "<rect x=\"" << colA << "\" y=\"" << y + 3 << "\" width=\"" << std::max(wa, 1) << "\" height=\""
                  << rowH - 6 << "\" fill=\"" << BarColour(c.id) << "\"/>\n";
                o << "<text x=\"" << colA + wa + 4 << "\" y=\"" << y + 15 << "\">" << Fmt("%.0f", rate) << "</text>\n";
                o << "<rect x=\"" << colB << "\" y=\"" << y + 3 << "\" width=\"" << std::max(wb, 1) << "\" height=\""
                  << rowH - 6 << "\" fill=\"" << BarColour(c.id) << "\"/>\n";
                o << "<text x=\"" << colB + wb + 4 << "\" y=\"" << y + 15 << "\">" << Fmt("%.0f", x.peakMib)
                  << "</text>\n";
            } else {
                o << "<text x=\"" << colA << "\" y=\"" << y + 15 << "\" fill=\"#999\">n/a</text>\n";
            }
            y += rowH;
        }
        y += 20;
    }
    o << "</svg>\n";
}

// Never returns, so callers can rely on their checks having passed once they go on.
[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: bench_runner --bin DIR --out DIR [--runs N] [--title TEXT] [--note TEXT]... "
                 "--input KIND:LABEL:PATH...\n");
    std::exit(2);
}

} // namespace

// Works in stages: read the options, time fresh memory, pack each input, run the rounds, then
// summarise and write the report. Nothing is written to the output directory before the end, so an
// interrupted run leaves no new report.
int main(int argc, char** argv) {
    std::string binDir, outDir, title = "Benchmark results";
    std::vector<std::string> notes;
    std::vector<Input> inputs;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a last argument without a partner is an error, and the
        // loop consumes two arguments at a time.
        if (i + 1 >= argc) Usage();
        const std::string v = argv[++i];
        if (a == "--bin")
            binDir = v;
        else if (a == "--out")
            outDir = v;
        else if (a == "--runs")
            runs = std::max(1, std::atoi(v.c_str()));
        else if (a == "--title")
            title = v;
        else if (a == "--note")
            notes.push_back(v);
        else if (a == "--input") {
            // Only the first two colons separate, so the path may contain more of them but the
            // label may not. "quads:Grid:/data/a:b.obj" gives the kind "quads", the label "Grid"
            // and the path "/data/a:b.obj". The kind itself is not checked.
            const size_t c1 = v.find(':'), c2 = v.find(':', c1 == std::string::npos ? 0 : c1 + 1);
            if (c1 == std::string::npos || c2 == std::string::npos) Usage();
            Input in;
            in.kind = v.substr(0, c1);
            in.label = v.substr(c1 + 1, c2 - c1 - 1);
            in.path = v.substr(c2 + 1);
            in.bin = in.path + ".bin";
            in.bytes = FileBytes(in.path);
            // Stops before any measuring starts, rather than finding out after minutes of runs
            // that an input is missing or empty.
            if (in.bytes <= 0) {
                std::fprintf(stderr, "bench_runner: cannot read %s\n", in.path.c_str());
                return 1;
            }
            inputs.push_back(in);
        } else
            Usage();
    }
    if (binDir.empty() || outDir.empty() || inputs.empty()) Usage();
    // Taken before the memory timings, so that the runner's own work does not show in the "before"
    // figure.
    const std::string loadBefore = LoadAverage();
    std::fprintf(stderr, "timing fresh memory in both states\n");
    const std::string faultCosts = FaultCosts();
    std::fprintf(stderr, "%s\n", faultCosts.c_str());

    auto programPath = [&](const std::string& p) { return binDir + "/" + p; };
    auto argvFor = [&](const Contender& c, const Input& in) {
        std::vector<std::string> v{programPath(c.program)};
        // Only an argument that is exactly FILE or BIN is replaced; others, such as a mode or a
        // thread count, go through unchanged.
        for (const auto& a : c.args) v.push_back(a == "FILE" ? in.path : a == "BIN" ? in.bin : a);
        return v;
    };

    for (auto& in : inputs) {
        std::fprintf(stderr, "packing %s into a binary model\n", in.path.c_str());
        // Removes what an earlier run may have left, so that a file found after packing is known
        // to come from this one.
        std::remove(in.bin.c_str());
        const Sample p = RunChild({programPath("bench_ours"), "pack", in.path, in.bin});
        // Both are needed: the child must have succeeded and the file must be readable.
        in.packed = p.ok && FileExists(in.bin);
        if (!in.packed) std::fprintf(stderr, "  packing failed: the binary measurements are left out\n");
        RunChild({programPath("bench_ours"), "floor", in.path}); // warm the page cache
    }

    // Both maps are keyed by contender id and input path, so giving up on one input does not
    // affect the others. A key not seen before starts out as false or 0.
    std::map<std::string, bool> skip;    // contenders that cannot run at all, per input
    std::map<std::string, double> spent; // seconds of every run so far, per contender and input
    // Also the modulus of the rotation: round 0 starts with the first contender, round 1 with the
    // second, and each round still visits every index once.
    const size_t nc = Contenders().size();
    for (int round = 0; round < runs; ++round) {
        for (size_t ii = 0; ii < inputs.size(); ++ii) {
            Input& in = inputs[ii];
            for (size_t k = 0; k < nc; ++k) {
                // rotate the order each round, so that no contender always follows the same one
                const Contender& c = Contenders()[(k + size_t(round)) % nc];
                const std::string key = c.id + "@" + in.path;
                // The budget is checked before a run and not during it, so the total can go beyond
                // it: runs of 25 s add up to 25, 50 and 75, and the contender stops after the
                // third.
                if (skip[key] || spent[key] >= kContenderBudgetSeconds) continue;
                const bool bBinary = std::find(c.args.begin(), c.args.end(), "BIN") != c.args.end();
                // Leaves no sample behind, so the report says "not run" rather than counting a
                // failure.
                if (!FileExists(programPath(c.program)) || (bBinary && !in.packed)) {
                    skip[key] = true;
                    continue;
                }
                // This comes before Prepare, since reading the file disturbs memory too. Prepare
                // has to be the last step before the child, or the warm pages would not be freshly
                // freed and the cold wait would have more to wait for.
                WarmPageCache(bBinary ? in.bin : in.path);
                Prepare(c.state);
                std::fprintf(stderr, "round %d/%d  %-12s %s ... ", round + 1, runs, c.id.c_str(), in.label.c_str());
                const Sample s = RunChild(argvFor(c, in));
                if (s.ok)
                    std::fprintf(stderr, "%.3f s (user %.3f, sys %.3f), %.0f MiB\n", s.numbers.at("seconds"),
                                 s.userSeconds, s.sysSeconds, s.peakMib);
                else
                    std::fprintf(stderr, "failed\n");
                // Failed runs are stored as well, because Summarise counts them for the Notes
                // column.
                in.samples[c.id].push_back(s);
                if (s.ok) spent[key] += s.numbers.at("seconds");
                // A failure in a later round does not set skip: the contender has succeeded
                // before, so it gets its remaining rounds and the failure is only counted.
                if (!s.ok && round == 0) skip[key] = true; // a contender that fails at once is not retried
            }
        }
    }

    // Parallel to inputs: the report and WriteSvg use the same index for both.
    std::vector<std::map<std::string, Summary>> sums;
    for (const auto& in : inputs) {
        std::map<std::string, Summary> m;
        for (const auto& c : Contenders()) {
            auto it = in.samples.find(c.id);
            // A contender without samples gets an empty Summary instead of no entry, which is what
            // lets the lookups by at() in the report succeed.
            m[c.id] = it == in.samples.end() ? Summary() : Summarise(it->second);
        }
        sums.push_back(m);
    }

    utsname u{};
    uname(&u);
    // Put together once, as it serves both the header of the report and the subtitle of the chart.
    std::ostringstream machine;
    machine << CpuModel() << ", " << std::thread::hardware_concurrency() << " logical CPUs, "
            << Fmt("%.1f", MemTotalGib()) << " GiB RAM; " << u.sysname << " " << u.release << " " << u.machine;
    // Filled from what the children printed, so a contender with no successful run leaves its
    // string empty, and its line is left out of the report.
    std::string assimpVersion, osgVersion, fastObjVersion, rapidObjVersion;
    for (const auto& s : sums) {
        for (const char* id : {"assimp_bare", "assimp_full"})
            if (s.at(id).texts.count("version")) assimpVersion = s.at(id).texts.at("version");
        for (const char* id : {"osg_plain", "osg_default"})
            if (s.at(id).texts.count("version")) osgVersion = s.at(id).texts.at("version");
        for (const char* id : {"fastobj", "fastobj_cold"})
            if (s.at(id).texts.count("version")) fastObjVersion = s.at(id).texts.at("version");
        for (const char* id : {"rapidobj", "rapidobj_cold"})
            if (s.at(id).texts.count("version")) rapidObjVersion = s.at(id).texts.at("version");
    }

    std::ostringstream md;
    md << "# " << title << "\n\n";
    md << "Written by `bench/run.sh` on " << Now() << ". Every measurement runs as a process of its own, " << runs
       << " rounds, alternating (the order rotates each round); the figures are medians. MB/s is OBJ text bytes "
          "(10^6) per second, for the binary rows too, so that rows compare; peak RSS is the child's ru_maxrss. Each "
          "child starts with its input just read through, so that it finds the file in the page cache. User and sys "
          "are the child's own CPU seconds over the timed phase, as the wall time is (getrusage at the phase's "
          "start and end).\n\n";
    md << "- A contender stops once its runs on an input have taken " << Fmt("%.0f", kContenderBudgetSeconds)
       << " s in all (the Runs column shows how many it had).\n";
    md << "- Machine: " << machine.str() << "\n";
    md << "- Memory states: warm, " << Fmt("%.0f", double(kWarmBytes >> 20))
       << " MiB touched and freed just before the child; cold, the child started once the freed memory has been "
          "reported to the host (the page-reporting count stood still for a second after twice its delay), or "
          "after 5 s idle where nothing reports. The peers run as they find memory, but for fast_obj and rapidobj, "
          "which run in both states.\n";
    md << "- " << faultCosts << "\n";
    // The second reading is taken here, after the last child has ended.
    md << "- Load average (1, 5, 15 min) before the runs: " << loadBefore << "; after: " << LoadAverage() << "\n";
    // These three are macros the build has to define, as string literals or something else that
    // can be streamed.
    md << "- Compiler: " << BENCH_COMPILER << " (" << BENCH_BUILD_TYPE << "), flags: `" << BENCH_FLAGS << "`\n";
    if (!assimpVersion.empty()) md << "- Assimp " << assimpVersion << "\n";
    if (!osgVersion.empty()) md << "- OpenSceneGraph " << osgVersion << "\n";
    if (!fastObjVersion.empty()) md << "- fast_obj " << fastObjVersion << " (its header's version)\n";
    if (!rapidObjVersion.empty()) md << "- rapidobj " << rapidObjVersion << " (its header's version)\n";
    for (const auto& n : notes) md << "- " << n << "\n";
    // A relative link, so the chart must lie next to the report and keep this file name; svgPath
    // below is set accordingly.
    md << "\n![throughput and peak memory](results.svg)\n";

    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        const auto& s = sums[i];
        md << "\n## " << in.label << "\n\n";
        md << "`" << in.path << "`, " << Fmt("%.1f", in.bytes / 1e6) << " MB\n\n";
        md << "| Measurement | Median s | User s | Sys s | MB/s | Peak RSS MiB | Runs | Notes |\n"
              "|---|---:|---:|---:|---:|---:|---:|---|\n";
        for (const auto& c : Contenders()) {
            const Summary& x = s.at(c.id);
            // The rate divides by the OBJ file's size also for the binary rows. For a contender
            // without a result the division by NaN gives NaN, and the cell reads "n/a".
            md << "| " << c.title << " | " << Fmt("%.3f", x.seconds) << " | " << Fmt("%.3f", x.userSeconds) << " | "
               << Fmt("%.3f", x.sysSeconds) << " | " << Fmt("%.0f", in.bytes / 1e6 / x.seconds) << " | "
               << Fmt("%.0f", x.peakMib) << " | " << Fmt("%.0f", x.runs) << " | " << Notes(c.id, x, in) << " |\n";
        }
        md << "\nThe read's scaling curve (warm; every core: " << std::thread::hardware_concurrency()
           << " threads):\n\n| Threads | Median s | Speed-up | Per thread |\n|---|---:|---:|---:|\n";
        // The base is "read", our warm run on a single thread; the others are warm too, so that
        // only the number of threads differs.
        for (const auto& [id, n] : {std::pair<const char*, double>{"read", 1},
                                    {"read_t2", 2},
                                    {"read_t4", 4},
                                    {"read_t8", 8},
                                    {"read_tall", double(std::thread::hardware_concurrency())}}) {
            const double speedup = s.at("read").seconds / s.at(id).seconds;
            // The last column is the speed-up divided by the threads: 3.2 on 4 threads gives 0.80,
            // where 1.00 would be perfect scaling.
            md << "| " << Fmt("%.0f", n) << " | " << Fmt("%.3f", s.at(id).seconds) << " | " << Fmt("%.2f", speedup)
               << "x | " << Fmt("%.2f", speedup / n) << " |\n";
        }
        md << "\n| Ratio | Value | Goal | Met |\n|---|---:|---|---|\n";
        for (const auto& r : Ratios(in, s)) {
            // Quotients are shown with two decimals, amounts and percentages with one. The verdict
            // was made on the unrounded value, so a shown "1.50x" can still miss a limit of 1.5.
            md << "| " << r.what << " | " << Fmt(r.unit == "x" ? "%.2f" : "%.1f", r.value) << r.unit << " | "
               << (r.goal.empty() ? "-" : r.goal) << " | "
               << (r.met == 1   ? "yes"
                   : r.met == 0 ? "**no**"
                                : "-")
               << " |\n";
        }
    }

    const std::string mdPath = outDir + "/RESULTS.md", svgPath = outDir + "/results.svg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(mdPath) << md.str();
    WriteSvg(svgPath, inputs, sums, machine.str() + "; " + BENCH_COMPILER);
    // The report goes to standard output as well, while progress goes to standard error, so
    // redirecting the output captures the Markdown alone.
    std::fputs(md.str().c_str(), stdout);
    std::fprintf(stderr, "wrote %s and %s\n", mdPath.c_str(), svgPath.c_str());
    return 0;
}

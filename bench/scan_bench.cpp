// The scan benchmark and the large-file check.
//
//   vp_scan_bench FILE [ROUNDS]   scans FILE (mapped, and through the read fallback) and runs
//                                 `LC_ALL=C grep -c '^From ' FILE` in rotating rounds, each as
//                                 its own process whose output this one reads through a pipe,
//                                 and prints wall and CPU times, medians, ratios to grep and
//                                 the peak memory of each.
//   vp_scan_bench --sparse-check FOLDER
//                                 makes a sparse MBOX file above 4 GiB in FOLDER, scans it
//                                 mapped and through the fallback, checks the 64-bit table and
//                                 block reads, and removes the file.
//   vp_scan_bench --child-scan FILE [--fallback]
//                                 one scan with progress to a counting host (used by the
//                                 rounds above); prints the message count.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/job_host.h"
#include "mailbox/mailbox_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the scanner's progress as the window would, counting the hand-overs.
class CountingHost : public vp::JobHost {
public:
    explicit CountingHost(vp::RunningFlag& flag) : JobHost(flag) {}
    void Send(vp::WindowMessage, std::int64_t, std::int64_t) override { ++sends; }
    void RunOnUi(const std::function<void()>& fn) override { fn(); }
    vp::NoticeAnswer Notice(const QString&, vp::NoticeIcon, vp::NoticeButtons) override {
        return vp::NoticeAnswer::Ok;
    }
    void ShowProgress(bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    long sends = 0;
};

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system
    long maxRssKb = 0;
    std::string out;
};

// Runs a program with its standard output into a pipe that this process reads to the end.
ChildRun Spawn(const std::vector<std::string>& args, char** env) {
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        run.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = SecondsSince(start);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t got = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return got > 0 ? std::string(path, static_cast<std::size_t>(got)) : std::string();
}

int ChildScan(const char* path, bool fallback) {
    vp::RunningFlag flag;
    flag.Set(1);
    CountingHost host(flag);
    vp::CMailboxFile scanner;
    scanner.notifyWindow = &host;
    scanner.runningFlag = &flag;
    scanner.ForceStreamingFallback(fallback);
    if (!scanner.OpenSource(QFile::decodeName(path)) || !scanner.ScanMbox()) {
        std::fprintf(stderr, "%s: %s\n", path, scanner.ErrorString().toUtf8().constData());
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(scanner.MessageCount()));
    if (host.sends > 1003) {  // range, 0, at most 1000 changes of the bar
        std::fprintf(stderr, "%ld progress hand-overs\n", host.sends);
        return 1;
    }
    return 0;
}

struct Contender {
    const char* name;
    std::vector<std::string> args;
    char** env;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    long maxRssKb = 0;
};

int Compare(const char* path, int rounds) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) {
            env.emplace_back(*e);
        }
    }
    env.emplace_back("LC_ALL=C");
    std::vector<char*> grepEnv;
    for (std::string& e : env) {
        grepEnv.push_back(e.data());
    }
    grepEnv.push_back(nullptr);
    const std::string self = SelfPath();
    std::vector<Contender> contenders{
        {"scan (mapped)", {self, "--child-scan", path}, environ, {}, {}},
        {"scan (read fallback)", {self, "--child-scan", path, "--fallback"}, environ, {}, {}},
        {"grep -c '^From '", {"grep", "-c", "^From ", path}, grepEnv.data(), {}, {}},
    };

    // One untimed run of each warms the page cache and the programs; all must count alike.
    std::string count;
    for (Contender& contender : contenders) {
        const ChildRun run = Spawn(contender.args, contender.env);
        if (!run.ok) {
            std::fprintf(stderr, "%s failed\n", contender.name);
            return 1;
        }
        if (!count.empty() && run.out != count) {
            std::fprintf(stderr, "message counts differ: %s against %s", run.out.c_str(),
                         count.c_str());
            return 1;
        }
        count = run.out;
    }
    std::printf("round  wall s (cpu s): scan mapped | scan read | grep\n");
    for (int round = 0; round < rounds; ++round) {
        // Rotate the order, so that no program always follows the same one.
        std::printf("%5d ", round + 1);
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Contender& contender =
                contenders[(i + static_cast<std::size_t>(round)) % contenders.size()];
            const ChildRun run = Spawn(contender.args, contender.env);
            if (!run.ok) {
                std::fprintf(stderr, "%s failed in round %d\n", contender.name, round + 1);
                return 1;
            }
            contender.seconds.push_back(run.seconds);
            contender.cpuSeconds.push_back(run.cpuSeconds);
            contender.maxRssKb = std::max(contender.maxRssKb, run.maxRssKb);
        }
        for (const Contender& contender : contenders) {
            std::printf(" %7.3f (%5.3f)", contender.seconds.back(), contender.cpuSeconds.back());
        }
        std::printf("\n");
    }
    std::printf("messages: %s", count.c_str());
    const Contender& grep = contenders.back();
    const double grepWall = Median(grep.seconds);
    const double grepCpu = Median(grep.cpuSeconds);
    std::printf("%-22s %12s %8s %12s %8s %10s\n", "median of each", "wall s", "/grep", "cpu s",
                "/grep", "max RSS");
    for (const Contender& contender : contenders) {
        const double wall = Median(contender.seconds);
        const double cpu = Median(contender.cpuSeconds);
        std::printf("%-22s %12.3f %8.2f %12.3f %8.2f %6.1f MiB\n", contender.name, wall,
                    wall / grepWall, cpu, cpu / grepCpu,
                    static_cast<double>(contender.maxRssKb) / 1024.0);
    }
    return 0;
}

bool WriteAt(int fd, std::uint64_t offset, const char* text) {
    const auto length = std::strlen(text);
    return ::pwrite(fd, text, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

int SparseCheck(const std::string& folder) {
    constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
    const std::string path = folder + "/vp-sparse-check.mbox";
    const std::uint64_t length = kFourGiB + (std::uint64_t{1} << 20) + 123;
    // Separators across the 4 GiB line, above it and in the last six bytes; holes read as
    // zero bytes, which are no line feeds.
    const std::vector<std::uint64_t> expected{0, kFourGiB - 3, kFourGiB + 4096, length - 6, length};
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(length)) == 0 &&
              WriteAt(fd, 0, "From a\n") && WriteAt(fd, expected[1], "\nFrom b\n") &&
              WriteAt(fd, expected[2], "\nFrom c\n") && WriteAt(fd, expected[3], "\nFrom ");
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ok) {
        std::perror(path.c_str());
        ::unlink(path.c_str());
        return 1;
    }
    for (const bool fallback : {false, true}) {
        vp::CMailboxFile scanner;
        if (!scanner.OpenSource(QFile::decodeName(path.c_str()))) {
            ok = false;
            break;
        }
        scanner.ForceStreamingFallback(fallback);
        const Clock::time_point start = Clock::now();
        const bool scanned = scanner.ScanMbox();
        const double seconds = SecondsSince(start);
        QByteArray block;
        // Block 1 runs from below 4 GiB to above it; block 3 is the last six bytes.
        const bool blockRead = scanner.ReadBlock(1, block) && block.size() == 4099 &&
                               block.startsWith("\nFrom b\n") && scanner.ReadBlock(3, block) &&
                               block == QByteArray("\nFrom ");
        const bool pass = scanned && scanner.offsets == expected && blockRead;
        std::printf("%s scan of %llu bytes: %.2f s, table", fallback ? "fallback" : "mapped",
                    static_cast<unsigned long long>(length), seconds);
        for (const std::uint64_t offset : scanner.offsets) {
            std::printf(" %llu", static_cast<unsigned long long>(offset));
        }
        std::printf(", blocks %s: %s\n", blockRead ? "read" : "NOT read", pass ? "PASS" : "FAIL");
        ok = ok && pass;
    }
    ::unlink(path.c_str());
    std::printf("large-file check: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--child-scan") == 0) {
        return ChildScan(argv[2], argc == 4 && std::strcmp(argv[3], "--fallback") == 0);
    }
    if (argc == 3 && std::strcmp(argv[1], "--sparse-check") == 0) {
        return SparseCheck(argv[2]);
    }
    if (argc == 2 || argc == 3) {
        return Compare(argv[1], argc == 3 ? std::max(1, std::atoi(argv[2])) : 7);
    }
    std::fprintf(stderr,
                 "usage: vp_scan_bench FILE [ROUNDS] | --sparse-check FOLDER |"
                 " --child-scan FILE [--fallback]\n");
    return 2;
}

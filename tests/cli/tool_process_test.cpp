// The built tool run as a process: every kind of output path, a truncated
// pipe, terminals and Ctrl-C, each seen from outside as a user would.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Descriptors the child gets as its standard input and output; -1 for
// /dev/null, kClosed for none.
constexpr int kClosed = -2;
struct Streams {
    int in = -1;
    int out = -1;
};

struct Outcome {
    int status = -1;   // exit status; 128 + N after signal N
    bool killed = false;   // ended by a signal rather than exiting
    std::string messages;
};

// How long a stop may take. The sanitizer build runs the tool many times
// slower (an engine starting up cannot be cut short): the deadline grows
// with it there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kStopDeadline{5000};
#else
constexpr std::chrono::milliseconds kStopDeadline{1000};
#endif

// How often text occurs in messages.
size_t Count(const std::string& messages, const std::string& text) {
    size_t n = 0;
    for (size_t at = messages.find(text); at != std::string::npos; at = messages.find(text, at + 1)) ++n;
    return n;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares clips without printing their bytes.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                         << at;
}

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class ToolProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Readable by the unprivileged user the read-only directory case runs as.
        ::chmod(dir_.c_str(), 0755);
        ASSERT_EQ(Run({"--make-demo", "--size", "64x48", "--length", "5", Path("clean.y4m"), Path("noisy.y4m")}).status,
                  0);
        ASSERT_EQ(Run({"-q", "--threads", "2", Path("noisy.y4m"), Path("reference.y4m")}).status, 0);
        noisy_ = ReadAll(Path("noisy.y4m"));
        reference_ = ReadAll(Path("reference.y4m"));
        ASSERT_EQ(reference_.size(), noisy_.size());
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf " + dir_).c_str()), 0); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The names in a directory, "." and ".." aside.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    // Starts the tool; prefix runs it through another program (setpriv).
    pid_t Start(const std::vector<std::string>& args, Streams streams, const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> command = prefix;
        if (std::string(QUORVANE_TOOL_EMULATOR).size() > 0) command.push_back(QUORVANE_TOOL_EMULATOR);
        command.push_back(QUORVANE_TOOL_PATH);
        command.insert(command.end(), args.begin(), args.end());
        const std::string messages = Path("messages.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            const int err = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(streams.in >= 0 ? streams.in : null, 0);
            dup2(streams.out >= 0 ? streams.out : null, 1);
            dup2(err, 2);
            // The stop signals as a shell gives them to a command it starts
            // (a test run in the background may have them ignored).
            for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
            if (streams.in == kClosed) close(0);
            if (streams.out == kClosed) close(1);
            std::vector<char*> argv;
            for (std::string& a : command) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    Outcome Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return Ended(status);
    }

    Outcome Ended(int status) {
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.killed = WIFSIGNALED(status);
        o.messages = ReadAll(Path("messages.txt"));
        ::unlink(Path("messages.txt").c_str());
        return o;
    }

    // Waits at most `limit` for the tool to end; ends it with SIGKILL and
    // fails beyond that.
    Outcome WaitWithin(pid_t pid, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still running " << limit.count() << " ms after the signal";
                kill(pid, SIGKILL);
                return Wait(pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Ended(status);
    }

    // Waits until a temporary output for `name` exists in the directory.
    bool WaitForPartFile(const std::string& name) {
        for (int i = 0; i < 1000; ++i) {
            for (const std::string& n : Names(dir_))
                if (n.find(name + ".part-") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Outcome Run(const std::vector<std::string>& args, Streams streams = {},
                const std::vector<std::string>& prefix = {}) {
        return Wait(Start(args, streams, prefix));
    }

    std::string dir_, noisy_, reference_;
};

bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Each kind of output path: what the tool is given, where the video must
// arrive, and what must stay as it was.
TEST_F(ToolProcessTest, EveryKindOfOutputPath) {
    struct Case {
        const char* kind;
        std::function<std::string()> setUp;   // returns the output argument
        int status;
        const char* message;                  // part of the message, for a refusal
        std::function<void()> check;          // after the run
        bool unprivileged = false;            // run as an ordinary user
        int stdoutTo = -1;                    // the tool's stdout, when redirected
    };
    const std::string input = Path("noisy.y4m");
    int redirect = -1;
    std::string fromFifo;
    std::thread fifoReader;
    const Case cases[] = {
        {"a new file", [&] { return Path("new.y4m"); }, 0, "",
         [&] { EXPECT_TRUE(SameBytes(ReadAll(Path("new.y4m")), reference_)); }},
        {"an existing file", [&] { WriteAll(Path("old.y4m"), "old"); return Path("old.y4m"); }, 0, "",
         [&] { EXPECT_TRUE(SameBytes(ReadAll(Path("old.y4m")), reference_)); }},
        {"a link to a file",
         [&] {
             WriteAll(Path("target.y4m"), "old");
             symlink("target.y4m", Path("link.y4m").c_str());
             return Path("link.y4m");
         },
         0, "",
         [&] {
             EXPECT_TRUE(IsLink(Path("link.y4m")));
             EXPECT_TRUE(SameBytes(ReadAll(Path("target.y4m")), reference_));
         }},
        {"a dangling link",
         [&] {
             mkdir(Path("sub").c_str(), 0755);
             symlink("sub/later.y4m", Path("dangling.y4m").c_str());
             return Path("dangling.y4m");
         },
         0, "",
         [&] {
             EXPECT_TRUE(IsLink(Path("dangling.y4m")));
             EXPECT_TRUE(SameBytes(ReadAll(Path("sub/later.y4m")), reference_));
         }},
        {"a chain of links",
         [&] {
             WriteAll(Path("end.y4m"), "old");
             symlink(Path("end.y4m").c_str(), Path("middle.y4m").c_str());
             symlink("middle.y4m", Path("first.y4m").c_str());
             return Path("first.y4m");
         },
         0, "",
         [&] {
             EXPECT_TRUE(IsLink(Path("first.y4m")));
             EXPECT_TRUE(IsLink(Path("middle.y4m")));
             EXPECT_TRUE(SameBytes(ReadAll(Path("end.y4m")), reference_));
         }},
        {"/dev/stdout redirected to a file",
         [&] {
             redirect = open(Path("redirected.y4m").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
             return std::string("/dev/stdout");
         },
         0, "",
         [&] {
             EXPECT_TRUE(IsLink("/dev/stdout"));
             EXPECT_TRUE(SameBytes(ReadAll(Path("redirected.y4m")), reference_));
         },
         false, 1},
        {"a fifo",
         [&] {
             mkfifo(Path("fifo").c_str(), 0644);
             fifoReader = std::thread([&] { fromFifo = ReadAll(Path("fifo")); });
             return Path("fifo");
         },
         0, "",
         [&] {
             fifoReader.join();
             EXPECT_TRUE(SameBytes(fromFifo, reference_));
             struct stat st {};
             EXPECT_TRUE(lstat(Path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
         }},
        {"/dev/null", [] { return std::string("/dev/null"); }, 0, "",
         [] {
             struct stat st {};
             EXPECT_TRUE(lstat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
         }},
        {"a new name in /dev", [] { return std::string("/dev/quorvane-no-such-device"); }, 1, "no file is made there",
         [] {
             EXPECT_NE(access("/dev/quorvane-no-such-device", F_OK), 0);
             ::unlink("/dev/quorvane-no-such-device");
         }},
        {"a read-only directory",
         [&] {
             mkdir(Path("locked").c_str(), 0755);
             WriteAll(Path("locked/out.y4m"), "old");
             chmod(Path("locked").c_str(), 0555);
             return Path("locked/out.y4m");
         },
         1, "cannot create an output file in",
         [&] {
             EXPECT_EQ(ReadAll(Path("locked/out.y4m")), "old");
             EXPECT_EQ(Names(Path("locked")).size(), 1u);
             chmod(Path("locked").c_str(), 0755);
         },
         true},
        {"the input's own path", [&] { return input; }, 1, "it is the input file",
         [&] { EXPECT_TRUE(SameBytes(ReadAll(input), noisy_)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> prefix;
        if (c.unprivileged && geteuid() == 0) {
            // Root writes into a read-only directory all the same: run the
            // tool as an ordinary user, where the system allows it.
            if (access("/usr/bin/setpriv", X_OK) != 0) {
                std::printf("skipped \"%s\": running as root without setpriv\n", c.kind);
                continue;
            }
            prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        redirect = -1;
        const std::string output = c.setUp();
        const Outcome o = Run({"-q", "--threads", "2", input, output}, {-1, c.stdoutTo >= 0 ? redirect : -1}, prefix);
        if (redirect >= 0) close(redirect);
        EXPECT_EQ(o.status, c.status) << o.messages;
        if (c.status != 0) {
            EXPECT_NE(o.messages.find(c.message), std::string::npos) << o.messages;
        }
        c.check();
        // No temporary file is left anywhere.
        for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    }
}

// A pipe that ends inside a frame: every complete frame is filtered, as the
// end of the clip, and written before the error.
TEST_F(ToolProcessTest, TruncatedPipeWritesEveryCompleteFrame) {
    const size_t header = noisy_.find('\n') + 1;
    const size_t frame = (noisy_.size() - header) / 5;
    WriteAll(Path("three.y4m"), noisy_.substr(0, header + 3 * frame));
    ASSERT_EQ(Run({"-q", "--threads", "2", Path("three.y4m"), Path("three-out.y4m")}).status, 0);

    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int out = open(Path("piped.y4m").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = Start({"-q", "--threads", "2", "-", "-"}, {pipeFds[0], out});
    close(pipeFds[0]);
    close(out);
    const std::string cut = noisy_.substr(0, header + 3 * frame + frame / 2);
    ASSERT_EQ(write(pipeFds[1], cut.data(), cut.size()), ssize_t(cut.size()));
    close(pipeFds[1]);
    const Outcome o = Wait(pid);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("truncated input: frame 3 has"), std::string::npos) << o.messages;
    EXPECT_NE(o.messages.find("3 frames written before it"), std::string::npos) << o.messages;
    EXPECT_TRUE(SameBytes(ReadAll(Path("piped.y4m")), ReadAll(Path("three-out.y4m"))));
}

TEST_F(ToolProcessTest, TerminalsAreRefusedWithAHint) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    Outcome o = Run({Path("noisy.y4m"), "-"}, {-1, terminal});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("will not write video to a terminal"), std::string::npos) << o.messages;
    o = Run({"-", Path("out.y4m")}, {terminal, -1});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("reads video from a pipe or a file"), std::string::npos) << o.messages;
    EXPECT_NE(access(Path("out.y4m").c_str(), F_OK), 0);
    close(terminal);
    close(master);
}

// A standard stream closed by the caller is named as closed; a file the
// tool opens never takes its place.
TEST_F(ToolProcessTest, ClosedStandardStreamsAreNamed) {
    Outcome o = Run({Path("noisy.y4m"), "-"}, {-1, kClosed});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("standard output is closed"), std::string::npos) << o.messages;
    o = Run({"-", Path("out.y4m")}, {kClosed, -1});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("standard input is closed"), std::string::npos) << o.messages;
    EXPECT_NE(access(Path("out.y4m").c_str(), F_OK), 0);
}

// Each stop signal on a silent input pipe, the output a file: the tool ends
// at once with the status a shell reports for the signal, says the file was
// not written, and leaves nothing.
TEST_F(ToolProcessTest, StopSignalsOnASilentPipeEndTheRunAtOnce) {
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [number, status] : signals) {
        SCOPED_TRACE(number);
        // What a failed round left would pass for this round's start.
        for (const std::string& name : Names(dir_))
            if (name.find(".part-") != std::string::npos) ::unlink(Path(name).c_str());
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        const pid_t pid = Start({"--threads", "2", "-", Path("out.y4m")}, {pipeFds[0], -1});
        close(pipeFds[0]);
        // The header and one frame, then nothing: the run waits for frame 1.
        const size_t header = noisy_.find('\n') + 1, frame = (noisy_.size() - header) / 5;
        ASSERT_EQ(write(pipeFds[1], noisy_.data(), header + frame), ssize_t(header + frame));
        ASSERT_TRUE(WaitForPartFile("out.y4m"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, number);
        const Outcome o = WaitWithin(pid, kStopDeadline);
        close(pipeFds[1]);
        EXPECT_EQ(o.status, status) << o.messages;
        EXPECT_FALSE(o.killed);
        EXPECT_NE(o.messages.find("aborted at frame 0; " + Path("out.y4m") + " not written"), std::string::npos)
            << o.messages;
        for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find("out.y4m"), std::string::npos) << name;
    }
}

// SIGTERM while the pipe downstream is full and nobody reads it: the write
// gives way, and the tool ends within a second with 143. The signal sent to
// the process, and to one of its threads that is not the writer.
TEST_F(ToolProcessTest, SigtermEndsARunBlockedOnAFullPipe) {
    ASSERT_EQ(Run({"--make-demo", "--size", "64x48", "--length", "40", Path("long-clean.y4m"), Path("long.y4m")}).status,
              0);
    for (const bool toAnotherThread : {false, true}) {
        SCOPED_TRACE(toAnotherThread ? "to another thread" : "to the process");
        // An emulator runs threads of its own beside the tool's.
        if (toAnotherThread && std::string(QUORVANE_TOOL_EMULATOR).size() > 0) continue;
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        const int capacity = fcntl(pipeFds[1], F_GETPIPE_SZ);
        ASSERT_GT(ReadAll(Path("long.y4m")).size(), 2 * size_t(capacity));
        const pid_t pid = Start({"--threads", "2", Path("long.y4m"), "-"}, {-1, pipeFds[1]});
        close(pipeFds[1]);
        // Until the pipe holds more than half its capacity and takes no
        // more: the tool, with frames still to write, waits for room.
        int queued = 0, before = -1;
        for (int i = 0; i < 200 && (queued <= capacity / 2 || queued != before); ++i) {
            before = queued;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ioctl(pipeFds[0], FIONREAD, &queued);
        }
        ASSERT_GT(queued, capacity / 2);
        if (toAnotherThread) {
            // The main thread (whose id is the process's) writes; the
            // reader and the workers wait beside it.
            pid_t other = 0;
            for (const std::string& name : Names("/proc/" + std::to_string(pid) + "/task"))
                if (std::stoi(name) != pid) other = std::stoi(name);
            ASSERT_NE(other, 0);
            tgkill(pid, other, SIGTERM);
        } else {
            kill(pid, SIGTERM);
        }
        const Outcome o = WaitWithin(pid, kStopDeadline);
        close(pipeFds[0]);
        EXPECT_EQ(o.status, 143) << o.messages;
        EXPECT_FALSE(o.killed);
        EXPECT_EQ(Count(o.messages, "aborted at frame "), 1u) << o.messages;
    }
}

// A burst of Ctrl-C while a file is being written, the second 2 ms after the
// first: the tool exits (it is not killed) with 130, gives the message about
// the output once, and leaves the directory as it was.
TEST_F(ToolProcessTest, RepeatedInterruptsLeaveNoFileBehind) {
    const std::vector<std::string> before = Names(dir_);
    // The feeder's writes fail once the tool has gone; they must not end
    // the test.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const size_t header = noisy_.find('\n') + 1;
    const std::string frames = noisy_.substr(header);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        const pid_t pid = Start({"--threads", "2", "-", Path("out.y4m")}, {pipeFds[0], -1});
        close(pipeFds[0]);
        // Frames keep coming until the tool stops reading.
        std::thread feeder([&, fd = pipeFds[1]] {
            if (write(fd, noisy_.data(), header) != ssize_t(header)) return;
            while (write(fd, frames.data(), frames.size()) == ssize_t(frames.size())) {
            }
            close(fd);
        });
        ASSERT_TRUE(WaitForPartFile("out.y4m"));
        // Later rounds strike later in the run.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        for (int i = 0; i < 6; ++i) {
            kill(pid, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 2 : 1));
        }
        const Outcome o = WaitWithin(pid, 2 * kStopDeadline);
        feeder.join();
        EXPECT_EQ(o.status, 130) << o.messages;
        EXPECT_FALSE(o.killed);
        EXPECT_EQ(Count(o.messages, Path("out.y4m") + " not written"), 1u) << o.messages;
        std::vector<std::string> after = Names(dir_);
        std::sort(after.begin(), after.end());
        std::vector<std::string> expected = before;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

// Under taskset's narrower affinity the tool's default threads follow it
// (one processor: one engine on one thread), with the same output.
TEST_F(ToolProcessTest, DefaultThreadsFollowTheAffinity) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    const Outcome o = Run({"-v", Path("noisy.y4m"), Path("out.y4m")}, {}, {"taskset", "-c", std::to_string(first)});
    EXPECT_EQ(o.status, 0) << o.messages;
    EXPECT_NE(o.messages.find("1 engine, 1 thread each"), std::string::npos) << o.messages;
    EXPECT_TRUE(SameBytes(ReadAll(Path("out.y4m")), reference_));
}

// The memory --verbose gives for the whole run against the run's measured
// peak (the child's maximum resident set): within 15 %, at a size past the
// plug-in's, whose engine working memory is all touched, and a height where
// the frames in flight are a fifth of the whole (an estimate without them
// is 20 % short). The clip is long enough for the runner's window to fill.
TEST_F(ToolProcessTest, VerboseMemoryIsTheMeasuredPeak) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime holds memory of its own";
#endif
    constexpr int kWidth = 1920, kHeight = 544, kClip = 40;
    {
        std::ofstream clip(Path("wide.y4m"), std::ios::binary);
        clip << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F25:1 Ip A1:1 C420jpeg\n";
        std::string frame(size_t(kWidth) * kHeight * 3 / 2, '\0');
        uint32_t state = 12345;
        for (int n = 0; n < kClip; ++n) {
            for (size_t i = 0; i < frame.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                const int base = i < size_t(kWidth) * kHeight ? 60 + int(i % kWidth) / 16 : 128;
                frame[i] = char(base + int(state >> 29) - 4);
            }
            clip << "FRAME\n" << frame;
        }
    }
    const pid_t pid = Start({"-v", "--threads", "2", Path("wide.y4m"), Path("out.y4m")}, {});
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    const std::string messages = ReadAll(Path("messages.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << messages;
    const size_t at = messages.find("quorvane: memory: about ");
    ASSERT_NE(at, std::string::npos) << messages;
    const double estimate = std::atof(messages.c_str() + at + std::strlen("quorvane: memory: about "));
    ASSERT_NE(messages.find(" MiB in all", at), std::string::npos) << messages;
    const double measured = double(usage.ru_maxrss) / 1024.0;   // KiB
    EXPECT_NEAR(estimate, measured, 0.15 * measured) << messages;
}

}  // namespace

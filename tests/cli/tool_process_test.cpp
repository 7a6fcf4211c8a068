// The built tool run as a process: every kind of output path, a truncated
// pipe, terminals and Ctrl-C, each seen from outside as a user would.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// /dev/null.
struct Streams {
    int in = -1;
    int out = -1;
};

struct Outcome {
    int status = -1;   // exit status; 128 + N after signal N
    std::string messages;
};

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
            std::vector<char*> argv;
            for (std::string& a : command) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    Outcome Wait(pid_t pid) {
        Outcome o;
        int status = 0;
        waitpid(pid, &status, 0);
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.messages = ReadAll(Path("messages.txt"));
        ::unlink(Path("messages.txt").c_str());
        return o;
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

// Ctrl-C while a file is being written: exit 130, the message says the file
// was not written, and nothing is left.
TEST_F(ToolProcessTest, InterruptDiscardsTheFileAndSaysSo) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t pid = Start({"--threads", "2", "-", Path("out.y4m")}, {pipeFds[0], -1});
    close(pipeFds[0]);
    const size_t header = noisy_.find('\n') + 1;
    ASSERT_EQ(write(pipeFds[1], noisy_.data(), header), ssize_t(header));
    // The temporary file appears once the header has been read.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        for (const std::string& name : Names(dir_)) started = started || name.find("out.y4m.part-") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    const Outcome o = Wait(pid);
    close(pipeFds[1]);
    EXPECT_EQ(o.status, 130);
    EXPECT_NE(o.messages.find("aborted at frame 0; " + Path("out.y4m") + " not written"), std::string::npos)
        << o.messages;
    for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find("out.y4m"), std::string::npos) << name;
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

// The tool end to end on files: a generated clip filtered and measured, and
// every failure ending in one message with no output file left behind and
// an existing one untouched.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/demo_clip.h"
#include "cli/filter_command.h"
#include "cli/output_file.h"
#include "cli/psnr.h"
#include "test_host.h"

#include <fcntl.h>

namespace quorvane::cli {
namespace {

class FilterCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string& name : Files()) ::unlink(Path(name).c_str());
        ::rmdir(dir_.c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void MakeDemo(double sigma, int frames) {
        DemoOptions demo;
        demo.width = 64;
        demo.height = 48;
        demo.frames = frames;
        demo.sigma = sigma;
        OutputFile clean(Path("clean.y4m")), noisy(Path("noisy.y4m"));
        WriteDemoClips(demo, clean.Sink(), noisy.Sink());
        clean.Commit();
        noisy.Commit();
    }

    Options FilterOptions(const std::string& in, const std::string& out, int threads = 2) {
        Options o;
        o.paths = {in, out};
        o.threads = threads;
        o.quiet = true;
        return o;
    }

    // The message of the CliError the command throws.
    std::string ErrorOf(const Options& o) {
        std::atomic<bool> stop{false};
        try {
            FilterCommand(o, stop);
        } catch (const CliError& e) {
            return e.what();
        }
        return "(no error)";
    }

    double Psnr(const std::string& a, const std::string& b) {
        const std::string x = ReadFile(a), y = ReadFile(b);
        MemorySource sa(x.data(), x.size()), sb(y.data(), y.size());
        return ComparePsnr(sa, sb).all;
    }

    std::string dir_;
};

TEST_F(FilterCommandTest, DenoisesAGeneratedClip) {
    MakeDemo(3.0, testing::kEmulated ? 6 : 12);
    std::atomic<bool> stop{false};
    Options strongest = FilterOptions(Path("noisy.y4m"), Path("out.y4m"));
    strongest.tracks[kTrackFrame] = 3;
    strongest.tracks[kTrackW3dy] = 20;
    strongest.tracks[kTrackW3dc] = 20;
    ASSERT_EQ(FilterCommand(strongest, stop), 0);
    const std::string in = ReadFile("noisy.y4m"), out = ReadFile("out.y4m");
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out.substr(0, out.find('\n')), in.substr(0, in.find('\n')));
    EXPECT_GT(Psnr("clean.y4m", "out.y4m"), Psnr("clean.y4m", "noisy.y4m") + 1.0);
    // Nothing but the three clips is left in the directory.
    EXPECT_EQ(Files().size(), 3u);
}

TEST_F(FilterCommandTest, RefusesOversizeFramesBeforeProcessing) {
    WriteFile("big.y4m", "YUV4MPEG2 W1441 H1080 F25:1 C420jpeg\n");
    WriteFile("out.y4m", "keep me");
    EXPECT_NE(ErrorOf(FilterOptions(Path("big.y4m"), Path("out.y4m"))).find("larger than the filter's limit of 1440x1080"),
              std::string::npos);
    WriteFile("tall.y4m", "YUV4MPEG2 W64 H1081 F25:1 C420jpeg\n");
    EXPECT_NE(ErrorOf(FilterOptions(Path("tall.y4m"), Path("out.y4m"))).find("64x1081"), std::string::npos);
    EXPECT_EQ(ReadFile("out.y4m"), "keep me");
    EXPECT_EQ(Files().size(), 3u);
}

// A file that ends inside frame 3: by default the output is not written (an
// existing file stays as it was) and the message says so; with
// --keep-partial the output holds frames 0 to 2 exactly as a run on a clip
// of those three frames gives them.
TEST_F(FilterCommandTest, TruncatedInputWritesNothingOrKeepsEveryCompleteFrame) {
    MakeDemo(3.0, 4);
    const std::string noisy = ReadFile("noisy.y4m");
    const size_t header = noisy.find('\n') + 1, frame = (noisy.size() - header) / 4;
    WriteFile("cut.y4m", noisy.substr(0, noisy.size() - 100));
    WriteFile("three.y4m", noisy.substr(0, header + 3 * frame));
    WriteFile("out.y4m", "keep me");
    std::string error = ErrorOf(FilterOptions(Path("cut.y4m"), Path("out.y4m")));
    EXPECT_NE(error.find("truncated input: frame 3 has"), std::string::npos) << error;
    EXPECT_NE(error.find("out.y4m not written (--keep-partial would keep the 3 frames finished)"), std::string::npos)
        << error;
    EXPECT_EQ(ReadFile("out.y4m"), "keep me");
    EXPECT_EQ(Files().size(), 5u);   // clean, noisy, cut, three, out: no temporary file

    std::atomic<bool> stop{false};
    ASSERT_EQ(FilterCommand(FilterOptions(Path("three.y4m"), Path("three-out.y4m")), stop), 0);
    Options keep = FilterOptions(Path("cut.y4m"), Path("out.y4m"), 3);
    keep.keepPartial = true;
    error = ErrorOf(keep);
    EXPECT_NE(error.find("out.y4m holds the 3 frames finished (--keep-partial)"), std::string::npos) << error;
    EXPECT_TRUE(ReadFile("out.y4m") == ReadFile("three-out.y4m"));
}

// More frames asked for than the input holds: a warning and a summary with
// the count written, in the singular where it is one.
TEST_F(FilterCommandTest, FramesBeyondTheInputWarn) {
    MakeDemo(3.0, 3);
    Options o = FilterOptions(Path("noisy.y4m"), Path("out.y4m"), 1);
    o.quiet = false;
    o.seek = 2;
    o.frames = 5;
    std::FILE* messages = std::tmpfile();
    ASSERT_NE(messages, nullptr);
    std::atomic<bool> stop{false};
    ASSERT_EQ(FilterCommand(o, stop, messages), 0);
    std::rewind(messages);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), messages));
    std::fclose(messages);
    EXPECT_NE(text.find("warning: the input ends after 3 frames; --frames 5 from frame 2 gave 1 frame\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("quorvane: 1 frame (64x48 4:2:0 8-bit) in "), std::string::npos) << text;
    EXPECT_NE(text.find(", 1 thread\n"), std::string::npos) << text;
}

TEST_F(FilterCommandTest, ReportsMissingInputBadHeaderFullDiskAndSeekPastEnd) {
    MakeDemo(3.0, 3);
    EXPECT_NE(ErrorOf(FilterOptions(Path("absent.y4m"), Path("out.y4m"))).find("cannot open"), std::string::npos);
    WriteFile("text.y4m", "hello\n");
    EXPECT_NE(ErrorOf(FilterOptions(Path("text.y4m"), Path("out.y4m"))).find("not a Y4M stream"), std::string::npos);
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_NE(ErrorOf(FilterOptions(Path("noisy.y4m"), "/dev/full")).find("No space left on device"),
                  std::string::npos);
    }
    Options seek = FilterOptions(Path("noisy.y4m"), Path("out.y4m"));
    seek.seek = 10;
    EXPECT_NE(ErrorOf(seek).find("--seek 10 is past the end of the input (3 frames)"), std::string::npos);
    // An empty pipe names the command upstream as the likely cause.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    const std::string emptyPipe = "/dev/fd/" + std::to_string(fds[0]);
    EXPECT_NE(ErrorOf(FilterOptions(emptyPipe, Path("out.y4m"))).find("the command before quorvane in the pipe may have failed"),
              std::string::npos);
    ::close(fds[0]);
    EXPECT_EQ(Files().size(), 3u);   // clean, noisy, text
}

TEST_F(FilterCommandTest, RangeOfAFileEqualsTheSameFramesOfTheWholeRun) {
    MakeDemo(4.0, 8);
    std::atomic<bool> stop{false};
    ASSERT_EQ(FilterCommand(FilterOptions(Path("noisy.y4m"), Path("whole.y4m"), 1), stop), 0);
    Options part = FilterOptions(Path("noisy.y4m"), Path("part.y4m"), 3);
    part.seek = 3;
    part.frames = 2;
    part.tracks[kTrackFrame] = 1;
    Options whole1 = FilterOptions(Path("noisy.y4m"), Path("whole1.y4m"), 1);
    whole1.tracks[kTrackFrame] = 1;
    ASSERT_EQ(FilterCommand(whole1, stop), 0);
    ASSERT_EQ(FilterCommand(part, stop), 0);
    const std::string whole = ReadFile("whole1.y4m"), range = ReadFile("part.y4m");
    const size_t header = whole.find('\n') + 1;
    const size_t frame = (whole.size() - header) / 8;
    EXPECT_EQ(range.substr(0, header), whole.substr(0, header));
    EXPECT_EQ(range.substr(header), whole.substr(header + 3 * frame, 2 * frame));
}

}  // namespace
}  // namespace quorvane::cli

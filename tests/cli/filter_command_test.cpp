// The tool end to end on files: a generated clip filtered and measured, and
// every failure ending in one message with no output file left behind and
// an existing one untouched.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/demo_clip.h"
#include "cli/filter_command.h"
#include "cli/output_file.h"
#include "cli/psnr.h"
#include "cli/strength.h"
#include "test_clip.h"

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
    // A filter run's exit status and what it said on its message stream.
    struct Said {
        int status;
        std::string text;
    };
    static Said RunSaying(const Options& o) {
        std::FILE* messages = std::tmpfile();
        if (!messages) return {-1, "no temporary file"};
        std::atomic<bool> stop{false};
        Said said{FilterCommand(o, stop, messages), std::string(1 << 14, '\0')};
        std::rewind(messages);
        said.text.resize(std::fread(said.text.data(), 1, said.text.size(), messages));
        std::fclose(messages);
        return said;
    }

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

    void MakeDemo(double sigma, int frames, int width = 64, int height = 48) {
        DemoOptions demo;
        demo.width = width;
        demo.height = height;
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

// --strength auto measures the first frames, holds them for the run, and
// gives the bytes of its choice given as options, from a file and from a
// pipe alike; it says what it measured and chose, and a control given
// beside it keeps its value.
TEST_F(FilterCommandTest, AutoStrengthFiltersWithWhatItChose) {
    MakeDemo(4.0, testing::kEmulated ? 8 : 14, 96, 64);
    std::atomic<bool> stop{false};
    Options autoRun = FilterOptions(Path("noisy.y4m"), Path("auto.y4m"));
    autoRun.strength = Strength::kAuto;
    autoRun.tracks[kTrackFrame] = kAutoFrame;
    autoRun.quiet = false;
    const Said run = RunSaying(autoRun);
    ASSERT_EQ(run.status, 0);
    const std::string said = run.text.substr(0, run.text.find('\n') + 1);
    EXPECT_NE(said.find("--strength auto: noise (sigma, 8-bit units) Y "), std::string::npos) << said;

    // The choice, as the message gives it, run as plain options.
    NoiseEstimate noise;
    float y = 0, cb = 0, cr = 0;
    ASSERT_EQ(std::sscanf(said.c_str() + said.find(" Y "), " Y %f, Cb %f, Cr %f", &y, &cb, &cr), 3) << said;
    EXPECT_NEAR(y, 4.0, 0.6);
    noise.sigma[0] = y, noise.sigma[1] = cb, noise.sigma[2] = cr;
    noise.blocks[0] = noise.blocks[1] = noise.blocks[2] = 1;
    double motion = -1;
    ASSERT_EQ(std::sscanf(said.c_str() + said.find(" motion "), " motion %lf", &motion), 1) << said;
    const StrengthControls chosen = quorvane::AutoControls(noise, motion);
    EXPECT_NE(said.find("chose " + DescribeControls(chosen) + "\n"), std::string::npos) << said;
    Options plain = FilterOptions(Path("noisy.y4m"), Path("plain.y4m"));
    ApplyStrength(plain, chosen);
    ASSERT_EQ(FilterCommand(plain, stop), 0);
    EXPECT_EQ(ReadFile("auto.y4m"), ReadFile("plain.y4m"));

    // From a pipe: the frames measured are filtered and written too.
    const int fd = ::open(Path("noisy.y4m").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const int saved = ::dup(STDIN_FILENO);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = ReadFile("noisy.y4m");
    std::thread feeder([&] {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(ends[1], bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(ends[1]);
    });
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    Options piped = FilterOptions("-", Path("piped.y4m"));
    piped.strength = Strength::kAuto;
    piped.tracks[kTrackFrame] = kAutoFrame;
    const int status = FilterCommand(piped, stop);
    feeder.join();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(fd);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFile("piped.y4m"), ReadFile("plain.y4m"));

    // A control given with auto wins over its choice.
    Options given = FilterOptions(Path("noisy.y4m"), Path("given.y4m"));
    given.strength = Strength::kAuto;
    given.tracks[kTrackFrame] = kAutoFrame;
    given.tracks[kTrackW3dy] = 2;
    given.given[kTrackW3dy] = true;
    ASSERT_EQ(FilterCommand(given, stop), 0);
    plain.tracks[kTrackW3dy] = 2;
    ASSERT_EQ(FilterCommand(plain, stop), 0);
    EXPECT_EQ(ReadFile("given.y4m"), ReadFile("plain.y4m"));
}

// Strengths past the plug-in's trackbar reach the filter: on noisy
// footage they filter more than the trackbar's end does, not the same.
TEST_F(FilterCommandTest, ExtendedStrengthsReachTheFilter) {
    MakeDemo(6.0, 5, 64, 48);
    std::atomic<bool> stop{false};
    Options trackbar = FilterOptions(Path("noisy.y4m"), Path("trackbar.y4m"));
    trackbar.tracks[kTrackW3dy] = trackbar.tracks[kTrackW3dc] = 20;
    ASSERT_EQ(FilterCommand(trackbar, stop), 0);
    Options extended = FilterOptions(Path("noisy.y4m"), Path("extended.y4m"));
    extended.tracks[kTrackW3dy] = 60;
    extended.tracks[kTrackW3dc] = 60;
    ASSERT_EQ(FilterCommand(extended, stop), 0);
    EXPECT_NE(ReadFile("trackbar.y4m"), ReadFile("extended.y4m"));
    EXPECT_GT(Psnr("clean.y4m", "extended.y4m"), Psnr("clean.y4m", "trackbar.y4m"));
}

// Sides past 2047 that are not multiples of 16, through the whole tool:
// the clip comes out closer to the clean one than it went in.
TEST_F(FilterCommandTest, LongOddSidesAreDenoised) {
    struct Size {
        int width, height;
    };
    std::vector<Size> sizes = {{2050, 48}, {40, 2049}};
    if (!testing::kEmulated) sizes.push_back({3996, 36});
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        MakeDemo(3.0, 5, size.width, size.height);
        std::atomic<bool> stop{false};
        Options strongest = FilterOptions(Path("noisy.y4m"), Path("out.y4m"));
        strongest.tracks[kTrackW3dy] = 20;
        strongest.tracks[kTrackW3dc] = 20;
        ASSERT_EQ(FilterCommand(strongest, stop), 0);
        EXPECT_GT(Psnr("clean.y4m", "out.y4m"), Psnr("clean.y4m", "noisy.y4m") + 1.0);
    }
}

// Outputs larger than the interval of the flushes that run beside the
// writing: one dropped part-way leaves the file it would have replaced and
// no temporary file; one committed is whole, with every byte in its place.
TEST_F(FilterCommandTest, LargeOutputIsWholeOnCommitAndAbsentWithout) {
    WriteFile("out.y4m", "the old file");
    constexpr int kChunks = 70;   // megabytes: past one flush interval
    std::string chunk(size_t(1) << 20, '\0');
    auto write = [&](OutputFile& output) {
        for (int i = 0; i < kChunks; ++i) {
            std::fill(chunk.begin(), chunk.end(), char('a' + i % 26));
            output.Sink().Write(chunk.data(), chunk.size());
        }
    };
    {
        OutputFile dropped(Path("out.y4m"));
        write(dropped);
    }
    EXPECT_EQ(ReadFile("out.y4m"), "the old file");
    EXPECT_EQ(Files(), std::vector<std::string>{"out.y4m"});
    {
        OutputFile kept(Path("out.y4m"));
        write(kept);
        kept.Commit();
    }
    const std::string bytes = ReadFile("out.y4m");
    ASSERT_EQ(bytes.size(), size_t(kChunks) << 20);
    for (int i = 0; i < kChunks; ++i) {
        std::fill(chunk.begin(), chunk.end(), char('a' + i % 26));
        ASSERT_EQ(bytes.compare(size_t(i) << 20, chunk.size(), chunk), 0) << "megabyte " << i;
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"out.y4m"});
}

TEST_F(FilterCommandTest, RefusesOversizeFramesBeforeProcessing) {
    WriteFile("big.y4m", "YUV4MPEG2 W8193 H1080 F25:1 C420jpeg\n");
    WriteFile("out.y4m", "keep me");
    EXPECT_NE(ErrorOf(FilterOptions(Path("big.y4m"), Path("out.y4m")))
                  .find("frames of 8193x1080 are larger than the tool's limit of 8192 in either dimension"),
              std::string::npos);
    WriteFile("tall.y4m", "YUV4MPEG2 W64 H8193 F25:1 C420jpeg\n");
    EXPECT_NE(ErrorOf(FilterOptions(Path("tall.y4m"), Path("out.y4m"))).find("64x8193"), std::string::npos);
    EXPECT_EQ(ReadFile("out.y4m"), "keep me");
    EXPECT_EQ(Files().size(), 3u);
}

// A 1920x1080 clip, beyond the plug-in's sizes: filtered (not refused, not
// cleared), the same bytes on one thread and on three, and --seek/--frames
// give exactly those frames of the whole run.
TEST_F(FilterCommandTest, WideFramesKeepThreadAndRangeIdentity) {
    if (testing::kEmulated || testing::kSanitized) GTEST_SKIP() << "full-size frames";
    constexpr int kFrames = 6;
    MakeDemo(3.0, kFrames, 1920, 1080);
    std::atomic<bool> stop{false};
    ASSERT_EQ(FilterCommand(FilterOptions(Path("noisy.y4m"), Path("one.y4m"), 1), stop), 0);
    ASSERT_EQ(FilterCommand(FilterOptions(Path("noisy.y4m"), Path("three.y4m"), 3), stop), 0);
    const std::string one = ReadFile("one.y4m");
    EXPECT_TRUE(one == ReadFile("three.y4m"));
    EXPECT_GT(Psnr("clean.y4m", "one.y4m"), Psnr("clean.y4m", "noisy.y4m") + 0.2);

    Options part = FilterOptions(Path("noisy.y4m"), Path("part.y4m"), 2);
    part.seek = 2;
    part.frames = 3;
    ASSERT_EQ(FilterCommand(part, stop), 0);
    const size_t header = one.find('\n') + 1, frame = (one.size() - header) / kFrames;
    EXPECT_TRUE(ReadFile("part.y4m") == one.substr(0, header) + one.substr(header + 2 * frame, 3 * frame));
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

// A stream that breaks off where a frame should start (a damaged FRAME
// line, a second stream joined on) ends the clip there: the frames before
// it come out exactly as a run on those frames alone gives them, for one
// thread and several, and then the fault is reported.
TEST_F(FilterCommandTest, BrokenStreamsKeepEveryFrameBeforeTheBreakForAnyThreadCount) {
    const int kFrames = testing::kEmulated ? 7 : 12, kBreak = kFrames - 3;
    MakeDemo(3.0, kFrames);
    const std::string noisy = ReadFile("noisy.y4m");
    const size_t header = noisy.find('\n') + 1, frame = (noisy.size() - header) / kFrames;
    const std::string good = noisy.substr(0, header + kBreak * frame);
    WriteFile("good.y4m", good);
    std::atomic<bool> stop{false};
    ASSERT_EQ(FilterCommand(FilterOptions(Path("good.y4m"), Path("good-out.y4m")), stop), 0);
    const std::string expected = ReadFile("good-out.y4m");

    std::string damaged = noisy;
    damaged.replace(header + kBreak * frame, 5, "FRAMX");
    const std::pair<std::string, std::string> cases[] = {
        {damaged, "bad Y4M stream: frame " + std::to_string(kBreak) + " does not start with FRAME"},
        {good + noisy, "bad Y4M stream: a second stream starts at frame " + std::to_string(kBreak) +
                           ": concatenated files?"},
    };
    for (const auto& [bytes, fault] : cases) {
        SCOPED_TRACE(fault);
        WriteFile("broken.y4m", bytes);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            Options o = FilterOptions(Path("broken.y4m"), Path("out.y4m"), threads);
            std::string error = ErrorOf(o);
            EXPECT_EQ(error, fault + "; " + Path("out.y4m") + " not written (--keep-partial would keep the " +
                                 std::to_string(kBreak) + " frames finished)");
            EXPECT_EQ(::access(Path("out.y4m").c_str(), F_OK), -1);
            o.keepPartial = true;
            error = ErrorOf(o);
            EXPECT_NE(error.find(fault), std::string::npos) << error;
            EXPECT_TRUE(ReadFile("out.y4m") == expected) << "threads " << threads;
            ::unlink(Path("out.y4m").c_str());
        }
    }
    EXPECT_EQ(Files().size(), 5u);   // clean, noisy, good, good-out, broken: no temporary file
}

// A header and no frame: the output is that header, with a warning.
TEST_F(FilterCommandTest, AHeaderAloneWarns) {
    WriteFile("empty.y4m", "YUV4MPEG2 W64 H48 F25:1 C420jpeg\n");
    Options o = FilterOptions(Path("empty.y4m"), Path("out.y4m"), 1);
    const Said said = RunSaying(o);
    ASSERT_EQ(said.status, 0);
    const std::string& text = said.text;
    EXPECT_EQ(text, "quorvane: warning: " + Path("empty.y4m") + " has a header and no frame; " + Path("out.y4m") +
                        " holds the header alone\n");
    EXPECT_EQ(ReadFile("out.y4m"), ReadFile("empty.y4m"));
}

// More frames asked for than the input holds: a warning and a summary with
// the count written, in the singular where it is one.
TEST_F(FilterCommandTest, FramesBeyondTheInputWarn) {
    MakeDemo(3.0, 3);
    Options o = FilterOptions(Path("noisy.y4m"), Path("out.y4m"), 1);
    o.quiet = false;
    o.seek = 2;
    o.frames = 5;
    const Said said = RunSaying(o);
    ASSERT_EQ(said.status, 0);
    const std::string& text = said.text;
    EXPECT_NE(text.find("warning: the input ends after 3 frames; --frames 5 from frame 2 gave 1 frame\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("quorvane: 1 frame (64x48 4:2:0 8-bit) in "), std::string::npos) << text;
    EXPECT_NE(text.find(", 1 engine\n"), std::string::npos) << text;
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

// A check makes a run's refusals, in its words, and otherwise returns 0
// having written nothing: no new file, an existing one untouched, a named
// pipe without a reader not waited on.
TEST_F(FilterCommandTest, CheckRefusesAsARunWouldAndWritesNothing) {
    MakeDemo(3.0, 3);
    WriteFile("keep.y4m", "keep me");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const auto check = [&](const std::string& out, int64_t seek = 0) {
        Options o = FilterOptions(Path("noisy.y4m"), out);
        o.check = true;
        o.seek = seek;
        o.chunk = 1;
        o.chunks = 4;
        return ErrorOf(o);
    };
    for (const std::string& out : {Path("new.y4m"), Path("keep.y4m"), Path("fifo"), std::string("/dev/null")})
        EXPECT_EQ(check(out), "(no error)") << out;
    EXPECT_NE(check(Path("noisy.y4m")).find("it is the input file"), std::string::npos);
    EXPECT_NE(check(dir_).find("it is a directory"), std::string::npos);
    EXPECT_NE(check(Path("out.y4m"), 10).find("--seek 10 is past the end of the input (3 frames)"), std::string::npos);
    EXPECT_EQ(ReadFile("keep.y4m"), "keep me");
    EXPECT_EQ(Files().size(), 4u);   // clean, noisy, keep, fifo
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

// The clip with parameters on the FRAME lines of the frames listed, which
// makes the frames differ in size.
std::string WithFrameParameters(const std::string& clip, size_t frameBytes, std::vector<size_t> frames) {
    const size_t header = clip.find('\n') + 1;
    std::string out = clip.substr(0, header);
    for (size_t at = header, n = 0; at < clip.size(); at += 6 + frameBytes, ++n) {
        const bool tagged = std::find(frames.begin(), frames.end(), n) != frames.end();
        out += tagged ? std::string("FRAME Ip XA=1\n") : clip.substr(at, 6);
        out += clip.substr(at + 6, frameBytes);
    }
    return out;
}

// The frames of a Y4M stream without its header.
std::string FramesOf(const std::string& clip) { return clip.substr(clip.find('\n') + 1); }

TEST_F(FilterCommandTest, ChunksJoinedInOrderAreTheWholeRun) {
    const int length = testing::kEmulated ? 7 : 11;
    MakeDemo(4.0, length);
    const std::string noisy = ReadFile("noisy.y4m");
    const size_t frameBytes = 64 * 48 * 3 / 2;
    WriteFile("tagged.y4m", WithFrameParameters(noisy, frameBytes, {0, 3}));
    std::atomic<bool> stop{false};
    auto run = [&](const std::string& in, int chunk, int chunks, int64_t seek = 0, int64_t frames = -1) {
        Options o = FilterOptions(Path(in), Path("out.y4m"), 2);
        o.tracks[kTrackFrame] = 2;
        o.chunk = chunk;
        o.chunks = chunks;
        o.seek = seek;
        o.frames = frames;
        EXPECT_EQ(FilterCommand(o, stop), 0);
        return ReadFile("out.y4m");
    };
    const std::string whole = run("noisy.y4m", 0, 0);
    const std::string header = whole.substr(0, whole.find('\n') + 1);
    ASSERT_EQ(whole.size(), noisy.size());

    // Fixed-size frames, where chunks seek; per-frame parameters, where they
    // read through; more chunks than frames; and a chunked range.
    struct Case {
        const char* input;
        int chunks;
        int64_t seek, frames;
    };
    for (const Case& c : {Case{"noisy.y4m", 3, 0, -1}, Case{"noisy.y4m", length + 2, 0, -1},
                          Case{"tagged.y4m", 3, 0, -1}, Case{"noisy.y4m", 2, 2, 4}}) {
        SCOPED_TRACE(std::string(c.input) + " in " + std::to_string(c.chunks));
        std::string joined = header;
        size_t longest = 0, shortest = SIZE_MAX;
        for (int k = 1; k <= c.chunks; ++k) {
            const std::string part = run(c.input, k, c.chunks, c.seek, c.frames);
            ASSERT_EQ(part.substr(0, header.size()), header);
            joined += FramesOf(part);
            longest = std::max(longest, FramesOf(part).size());
            shortest = std::min(shortest, FramesOf(part).size());
        }
        EXPECT_LE(longest - shortest, 6 + frameBytes);   // nearly equal parts
        const size_t frame = 6 + frameBytes;
        const std::string expected =
            header + FramesOf(whole).substr(size_t(c.seek) * frame, c.frames < 0 ? std::string::npos : size_t(c.frames) * frame);
        EXPECT_TRUE(joined == expected);
    }
}

// --strength auto chooses from the clip's first frames wherever a run
// starts: the chunks and a range of a clip whose noise rises choose what
// the whole run chooses, and give its bytes.
TEST_F(FilterCommandTest, AutoChoosesFromTheClipsStartForEveryChunkAndRange) {
    const int half = testing::kEmulated ? 6 : 12;
    MakeDemo(1.0, half, 96, 64);
    const std::string quiet = ReadFile("noisy.y4m");
    MakeDemo(8.0, half, 96, 64);
    WriteFile("rising.y4m", quiet + FramesOf(ReadFile("noisy.y4m")));
    std::atomic<bool> stop{false};
    auto run = [&](int chunk, int chunks, int64_t seek = 0) {
        Options o = FilterOptions(Path("rising.y4m"), Path("out.y4m"));
        o.strength = Strength::kAuto;
        o.tracks[kTrackFrame] = kAutoFrame;
        o.chunk = chunk;
        o.chunks = chunks;
        o.seek = seek;
        EXPECT_EQ(FilterCommand(o, stop), 0);
        return ReadFile("out.y4m");
    };
    const std::string whole = run(0, 0);
    std::string joined = whole.substr(0, whole.find('\n') + 1);
    for (int k = 1; k <= 3; ++k) joined += FramesOf(run(k, 3));
    EXPECT_TRUE(joined == whole);
    const size_t frame = 6 + 96 * 64 * 3 / 2;
    EXPECT_TRUE(FramesOf(run(0, 0, half + 2)) == FramesOf(whole).substr(size_t(half + 2) * frame));
}

TEST_F(FilterCommandTest, SeekGoesStraightToTheFirstFrameItReads) {
    MakeDemo(4.0, 8);
    const size_t frameBytes = 64 * 48 * 3 / 2;
    std::atomic<bool> stop{false};
    Options whole = FilterOptions(Path("noisy.y4m"), Path("whole.y4m"), 2);
    ASSERT_EQ(FilterCommand(whole, stop), 0);
    const std::string expected = FramesOf(ReadFile("whole.y4m")).substr(5 * (6 + frameBytes));

    // Frame 1 is damaged: a run that reads it fails, one that seeks past it
    // (to frame 4, the context of frame 5) does not.
    std::string damaged = ReadFile("noisy.y4m");
    const size_t frame1 = damaged.find('\n') + 1 + 6 + frameBytes;
    damaged.replace(frame1, 5, "XXXXX");
    WriteFile("damaged.y4m", damaged);
    // The same damage in a file whose frames differ in size: read through.
    WriteFile("damaged-tagged.y4m", WithFrameParameters(damaged, frameBytes, {6}));
    WriteFile("tagged.y4m", WithFrameParameters(ReadFile("noisy.y4m"), frameBytes, {6}));

    for (const char* input : {"damaged.y4m", "tagged.y4m", "damaged-tagged.y4m"}) {
        SCOPED_TRACE(input);
        for (const bool chunk : {false, true}) {
            Options o = FilterOptions(Path(input), Path("part.y4m"), 2);
            if (chunk) {   // frames 5 to 7: the last part of three of 8 frames
                o.chunk = 3;
                o.chunks = 3;
            } else {
                o.seek = 5;
            }
            if (std::string(input) == "damaged-tagged.y4m") {
                EXPECT_NE(ErrorOf(o).find("frame 1 does not start with FRAME"), std::string::npos);
                continue;
            }
            ASSERT_EQ(FilterCommand(o, stop), 0);
            EXPECT_TRUE(FramesOf(ReadFile("part.y4m")) == expected);
        }
    }
}

TEST_F(FilterCommandTest, ChunksNeedAFileAndARangeInsideIt) {
    MakeDemo(3.0, 3);
    Options past = FilterOptions(Path("noisy.y4m"), Path("out.y4m"));
    past.seek = 3;
    past.chunk = 1;
    past.chunks = 2;
    EXPECT_EQ(ErrorOf(past), "--seek 3 is past the end of the input (3 frames)");

    // A pipe's length is known only at its end.
    const std::string clip = ReadFile("noisy.y4m");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], clip.data(), clip.size()), ssize_t(clip.size()));
    ::close(fds[1]);
    Options pipe = FilterOptions("/dev/fd/" + std::to_string(fds[0]), Path("out.y4m"));
    pipe.chunk = 1;
    pipe.chunks = 2;
    EXPECT_NE(ErrorOf(pipe).find("--chunk needs a file as input"), std::string::npos) << ErrorOf(pipe);
    ::close(fds[0]);
    EXPECT_EQ(Files().size(), 2u);   // clean, noisy: no output
}

}  // namespace
}  // namespace quorvane::cli

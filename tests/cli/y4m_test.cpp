// The Y4M header parser and the frame reader: accepted formats, the tokens
// carried through, and every malformed input rejected with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"

namespace quorvane::cli {
namespace {

// One row of the accepted-header table: the header line and the format the parser must derive from
// it, where frameBytes is the whole payload of one frame across every plane.
struct HeaderCase {
    const char* line;
    ChromaFormat chroma;
    int bitDepth;
    bool interlaced;
    bool fullRange;
    size_t frameBytes;
};

TEST(Y4mHeader, ParsesEverySupportedColourSpace) {
    // Sizes are planes times bytes per sample, with odd chroma sides rounded up. For example, W5
    // H3 C420p10 has a luma of 15 and two chroma planes of 3 x 2 = 6 each, doubled for 16-bit
    // samples to 54. W6 H4 C422p12 is 2 * (24 + 2 * 12) = 96. It, Ib and Im count as interlaced,
    // Ip and I? do not, and repeated spaces and a trailing newline are accepted.
    const HeaderCase cases[] = {
        {"YUV4MPEG2 W6 H4 F25:1", ChromaFormat::k420, 8, false, false, 24 + 2 * 6},   // no C: 8-bit 4:2:0
        {"YUV4MPEG2 W6 H4 C420jpeg", ChromaFormat::k420, 8, false, false, 36},
        {"YUV4MPEG2 W6 H4 C420mpeg2 It", ChromaFormat::k420, 8, true, false, 36},
        {"YUV4MPEG2 W6 H4 C420paldv Ib", ChromaFormat::k420, 8, true, false, 36},
        // Valid if unusual: an unknown aspect, a limited range named outright.
        {"YUV4MPEG2 W6 H4 A0:0", ChromaFormat::k420, 8, false, false, 36},
        {"YUV4MPEG2 W6 H4 C420jpeg Ip A128:117 XCOLORRANGE=LIMITED", ChromaFormat::k420, 8, false, false, 36},
        {"YUV4MPEG2 W5 H3 C420p10 Ip", ChromaFormat::k420, 10, false, false, 2 * (15 + 2 * 6)},
        {"YUV4MPEG2 W6 H4 C422p12 Im", ChromaFormat::k422, 12, true, false, 2 * (24 + 2 * 12)},
        {"YUV4MPEG2 W6 H4 C444p16 XCOLORRANGE=FULL", ChromaFormat::k444, 16, false, true, 2 * 72},
        {"YUV4MPEG2 W6 H4 C444 I?", ChromaFormat::k444, 8, false, false, 72},
        {"YUV4MPEG2 W6 H4 Cmono", ChromaFormat::kMono, 8, false, false, 24},
        {"YUV4MPEG2 W6 H4 Cmono16", ChromaFormat::kMono, 16, false, false, 48},
        {"YUV4MPEG2  W6   H4 C422\n", ChromaFormat::k422, 8, false, false, 48},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.line);
        // ParseY4mHeader works on the text of one line with no stream behind it, and only the
        // derived format is checked here.
        const Y4mFormat f = ParseY4mHeader(c.line).format;
        EXPECT_EQ(f.chroma, c.chroma);
        EXPECT_EQ(f.bitDepth, c.bitDepth);
        EXPECT_EQ(f.interlaced, c.interlaced);
        EXPECT_EQ(f.fullRange, c.fullRange);
        EXPECT_EQ(f.FrameBytes(), c.frameBytes);
    }
}

TEST(Y4mHeader, RejectsBadHeadersNamingTheFault) {
    // Each pair is a malformed header and a substring its error must contain. The magic must be
    // followed by a separator, not just begin the line. XCOLORRANGE values are case-sensitive, and
    // a repeated token names both of its values. F needs a ratio, and F0:1 is refused even though
    // F0:0 is carried through below.
    const std::pair<const char*, const char*> cases[] = {
        {"", "not a Y4M stream"},
        {"RIFF....WAVE", "not a Y4M stream"},
        {"YUV4MPEG2X W6 H4", "not a Y4M stream"},
        {"YUV4MPEG2 H4", "frame size"},
        {"YUV4MPEG2 W6", "frame size"},
        {"YUV4MPEG2 W0 H4", "W0"},
        {"YUV4MPEG2 W-6 H4", "W-6"},
        {"YUV4MPEG2 W6x H4", "W6x"},
        // Beyond the parser's own bound, the message gives the tool's limit.
        {"YUV4MPEG2 W99999 H4", "W99999 is larger than the tool's limit of 8192"},
        {"YUV4MPEG2 W6 H99999", "H99999 is larger than the tool's limit of 8192"},
        {"YUV4MPEG2 W6 H4 W8", "W is given twice (W6 and W8)"},
        {"YUV4MPEG2 W6 H4 H4", "H is given twice (H4 and H4)"},
        {"YUV4MPEG2 W6 H4 C420jpeg C444", "C is given twice (C420jpeg and C444)"},
        {"YUV4MPEG2 W6 H4 XCOLORRANGE=full", "XCOLORRANGE=full is not a colour range"},
        {"YUV4MPEG2 W6 H4 XCOLORRANGE=", "XCOLORRANGE= is not a colour range"},
        {"YUV4MPEG2 W6 H4 F25", "F25"},
        {"YUV4MPEG2 W6 H4 F0:1", "F0:1"},
        {"YUV4MPEG2 W6 H4 A1:x", "A1:x"},
        {"YUV4MPEG2 W6 H4 Iq", "Iq"},
        {"YUV4MPEG2 W6 H4 C411", "411"},
        {"YUV4MPEG2 W6 H4 C420p9", "bit depths"},
        {"YUV4MPEG2 W6 H4 C444alpha", "444alpha"},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        try {
            ParseY4mHeader(line);
            // ADD_FAILURE records the acceptance without ending the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const CliError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(Y4mHeader, WritesEveryTokenBackInOrder) {
    // The line holds an X extension token and an unknown Z token, and FormatY4mHeader must give
    // back the same bytes in the same order, trailing newline included.
    const std::string line = "YUV4MPEG2 W720 H576 F25:1 It A16:15 C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED Zfuture\n";
    const Y4mHeader header = ParseY4mHeader(line);
    EXPECT_EQ(FormatY4mHeader(header), line);
    EXPECT_EQ(header.format.width, 720);
    EXPECT_EQ(header.format.height, 576);
    // An unknown rate and aspect are carried through too.
    const std::string unknown = "YUV4MPEG2 W6 H4 F0:0 A0:0\n";
    EXPECT_EQ(FormatY4mHeader(ParseY4mHeader(unknown)), unknown);
}

// Concatenates a header and frame chunks into one byte stream; each chunk carries its own FRAME
// line before the payload.
std::string Stream(const std::string& header, const std::vector<std::string>& frames) {
    std::string s = header;
    for (const std::string& f : frames) s += f;
    return s;
}

TEST(Y4mReader, ReadsFramesWithAndWithoutParameters) {
    // 36 bytes is one frame of W6 H4 4:2:0 at 8 bits: 24 luma plus two 3 x 2 chroma planes.
    const std::string payload(36, 'a'), other(36, 'b');
    // The second FRAME line carries parameters, which the reader must skip up to the newline
    // before taking the payload.
    const std::string s = Stream("YUV4MPEG2 W6 H4 C420jpeg\n", {"FRAME\n" + payload, "FRAME Ixyz XA=1\n" + other});
    MemorySource source(s.data(), s.size());
    const Y4mHeader header = ReadY4mHeader(source);
    quorvane::cli::FrameBytes frame;
    // The last argument is the frame's index, which the reader's error messages quote as "frame
    // N".
    ASSERT_TRUE(ReadY4mFrame(source, header.format, frame, 0));
    EXPECT_EQ(std::string(frame.begin(), frame.end()), payload);
    ASSERT_TRUE(ReadY4mFrame(source, header.format, frame, 1));
    EXPECT_EQ(std::string(frame.begin(), frame.end()), other);
    // A clean end after the last whole frame gives false, not an exception.
    EXPECT_FALSE(ReadY4mFrame(source, header.format, frame, 2));
}

TEST(Y4mReader, RejectsTruncatedAndMalformedStreams) {
    const std::string header = "YUV4MPEG2 W6 H4 C420jpeg\n";
    // Every case has an intact header, so each fault lies in frame 0. "FRAMES" shows the tag must
    // end at a space or newline, and the 2000-byte parameter line shows the FRAME line's length is
    // bounded. A repeated header is named as a second stream, while a cut-off magic such as
    // "YUV4MPEG" is only named as not FRAME.
    const std::pair<std::string, const char*> cases[] = {
        {header + "FRAME\n" + std::string(35, 'a'), "frame 0 has 35 of its 36 bytes"},
        {header + "FRA", "ends inside the FRAME line of frame 0"},
        {header + "FRAME", "ends inside the FRAME line"},
        {header + "FRAMES\n", "does not start with FRAME"},
        {header + "JUNK!\n", "does not start with FRAME"},
        {header + "FRAME " + std::string(2000, 'x') + "\n", "too long"},
        // Files joined end to end, named as such.
        {header + header + "FRAME\n", "a second stream starts at frame 0: concatenated files?"},
        {header + "YUV4MPEG", "frame 0 does not start with FRAME"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        MemorySource source(bytes.data(), bytes.size());
        const Y4mFormat format = ReadY4mHeader(source).format;
        quorvane::cli::FrameBytes frame;
        // Every fault of a frame is a broken stream: the frames before it
        // are whole and get filtered.
        try {
            ReadY4mFrame(source, format, frame, 0);
            ADD_FAILURE() << "accepted";
        } catch (const BrokenStream& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(Y4mReader, RejectsEmptyUnterminatedAndOverlongHeaders) {
    // An empty source, a header without its newline, a wrong magic, and a 5000-byte header with no
    // newline each get their own message; the last shows the reader gives up on an overlong header
    // instead of scanning on.
    const std::pair<std::string, const char*> cases[] = {
        {"", "empty"},
        {"YUV4MPEG2 W6 H4", "ends inside the header"},
        {"GIF89a", "not a Y4M stream"},
        {"YUV4MPEG2 " + std::string(5000, 'X'), "no end of line"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        MemorySource source(bytes.data(), bytes.size());
        try {
            ReadY4mHeader(source);
            ADD_FAILURE() << "accepted";
        } catch (const CliError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(Y4mWriter, WritesWhatTheReaderReads) {
    // 3 x 2 at 4:4:4 and 10 bits makes three planes of 6 samples at 2 bytes each, 36 bytes in all.
    const Y4mHeader header = ParseY4mHeader("YUV4MPEG2 W3 H2 C444p10 XCOLORRANGE=FULL");
    FrameBytes frame(header.format.FrameBytes());
    // Multiples of 7 below 36 * 7 = 252 fit in a byte, so every byte differs and a shifted or
    // reordered payload would not compare equal.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
    MemorySink sink;
    WriteY4mHeader(sink, header);
    WriteY4mFrame(sink, frame);
    MemorySource source(sink.bytes.data(), sink.bytes.size());
    // The headers are compared through their formatted text, which covers every token the writer
    // emits.
    EXPECT_EQ(FormatY4mHeader(ReadY4mHeader(source)), FormatY4mHeader(header));
    FrameBytes back;
    ASSERT_TRUE(ReadY4mFrame(source, header.format, back, 0));
    EXPECT_EQ(back, frame);
}

TEST(Y4mReader, MutatedStreamsEitherParseOrFailWithAMessage) {
    // A fixed seed makes every mutated stream reproducible, and the trace prints it with any
    // failure.
    const uint32_t seed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The stream holds two whole frames of W6 H4 4:2:0 at 10 bits, 2 * 36 = 72 bytes each, with
    // header tokens of every kind the parser handles.
    const std::string valid = "YUV4MPEG2 W6 H4 F30000:1001 It A1:1 C420p10 XCOLORRANGE=FULL\nFRAME\n" +
                              std::string(72, 'x') + "FRAME Ib\n" + std::string(72, 'y');
    // Inserted bytes are drawn from header syntax, digits, separators and token letters, so edits
    // reach the parser's paths more often than random bytes would. sizeof - 1 leaves out the
    // terminating NUL.
    static constexpr char kAlphabet[] = "0123456789 :\nWHFCXI";
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> bytes(valid.begin(), valid.end());
        const int edits = 1 + int(rng() % 4);
        // Deletions can empty the buffer, and the loop stops then because rng() % 0 would divide
        // by zero.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = rng() % bytes.size();
            // The three kinds of edit are overwriting one byte with any value, deleting a run of 1
            // to 8 bytes clipped at the end, and inserting one alphabet character.
            switch (rng() % 3) {
                case 0: bytes[at] = char(rng()); break;
                case 1: bytes.erase(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 1 + rng() % 8)); break;
                default: bytes.insert(bytes.begin() + at, kAlphabet[rng() % (sizeof kAlphabet - 1)]); break;
            }
        }
        MemorySource source(bytes.data(), bytes.size());
        try {
            const Y4mHeader header = ReadY4mHeader(source);
            quorvane::cli::FrameBytes frame;
            // At most four frames are read, and any frame the reader does return must be exactly
            // one frame's size for the format it parsed.
            for (int n = 0; n < 4 && ReadY4mFrame(source, header.format, frame, n); ++n)
                ASSERT_EQ(frame.size(), header.format.FrameBytes());
        } catch (const CliError& e) {
            // Any rejection must be a CliError with a message of more than 10 characters; another
            // exception type, or a crash, fails the test.
            ASSERT_GT(std::string(e.what()).size(), 10u);
        }
    }
}

}  // namespace
}  // namespace quorvane::cli

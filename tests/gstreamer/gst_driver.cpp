// Drives the GStreamer element for gstreamer_test.sh, which compares what it
// writes with the tool's output.
//
//   gst_driver payload IN.y4m OUT.raw            the frames' samples, no headers
//   gst_driver wrap IN.raw W H C I OUT.y4m       raw frames as a Y4M clip (C and I:
//        the colour space and interlacing tokens' values, 420p10 and t)
//   gst_driver slice IN.y4m FIRST [COUNT] OUT.y4m  frames FIRST.. as a clip of their own
//   gst_driver parse-args IN.y4m                 rawvideoparse's properties for the clip
//   gst_driver seek PIPELINE K M OUT.raw         plays PIPELINE (ending in appsink
//        "sink"), takes M pictures, seeks (flushing) to frame K, takes the rest
//   gst_driver stream OUT.raw PROPS STEP...      pushes clips through the element in
//        a harness, STEP one of: IN.y4m (its frames, its caps; a new clip of
//        another format is a caps change), IN.y4m:N (its first N frames),
//        set:NAME=VALUE (a property, between two pictures), latency:NS (the
//        element's latency with none upstream must be NS), held:N (the
//        element must hold N of the pictures pushed so far, none put out)
//
// Every picture pushed carries PTS and offset of its place in the stream,
// and a duration; stream checks that each picture out has those of its input.
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr GstClockTime kFrameDuration = GST_SECOND / 25;
// A pipeline that stops (on an error) fails the test instead of hanging it.
constexpr GstClockTime kTimeout = 20 * GST_SECOND;

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "gst_driver: " << message << "\n";
    std::exit(1);
}

struct Clip {
    std::string header;  // the header line, without its newline
    int width = 0, height = 0;
    std::string colourspace = "420jpeg";
    char interlace = 'p';
    bool fullRange = false;
    std::vector<std::string> frames;

    // 8, or the digits after "p" (420p10) or "mono" (mono16).
    int Depth() const {
        const size_t digits = colourspace.find_first_of("0123456789", 4);
        if (colourspace.rfind("mono", 0) == 0) return digits != std::string::npos ? std::atoi(&colourspace[digits]) : 8;
        return colourspace.size() > 4 && colourspace[3] == 'p' ? std::atoi(colourspace.c_str() + 4) : 8;
    }
    size_t FrameBytes() const {
        const size_t luma = size_t(width) * size_t(height);
        const size_t cw = colourspace.rfind("444", 0) == 0 ? width : (width + 1) / 2;
        const size_t ch = colourspace.rfind("420", 0) == 0 ? (height + 1) / 2 : height;
        const size_t samples = colourspace.rfind("mono", 0) == 0 ? luma : luma + 2 * cw * ch;
        return samples * (Depth() > 8 ? 2 : 1);
    }
    std::string GstFormat() const {
        const std::string base = colourspace.rfind("mono", 0) == 0  ? "GRAY"
                                 : colourspace.rfind("444", 0) == 0 ? "Y444"
                                 : colourspace.rfind("422", 0) == 0 ? "I422"
                                                                    : "I420";
        const int depth = Depth();
        if (base == "GRAY") return depth == 8 ? "GRAY8" : "GRAY16_LE";
        if (depth == 8) return base == "I422" ? "Y42B" : base;
        return base + "_" + std::to_string(depth) + "LE";
    }
    std::string Caps() const {
        std::ostringstream s;
        s << "video/x-raw,format=" << GstFormat() << ",width=" << width << ",height=" << height
          << ",framerate=25/1";
        if (interlace == 't' || interlace == 'b')
            s << ",interlace-mode=interleaved,field-order=" << (interlace == 't' ? "top" : "bottom") << "-field-first";
        // Limited range unless the clip says full, as the tool reads it (for
        // grey, GStreamer's default would be full range).
        s << ",colorimetry=" << (fullRange ? "1" : "2") << ":" << (GstFormat().rfind("GRAY", 0) == 0 ? "0" : "3")
          << ":0:0";
        return s.str();
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    if (!out.write(bytes.data(), std::streamsize(bytes.size()))) Fail("cannot write " + path);
}

Clip ReadClip(const std::string& path) {
    const std::string bytes = ReadFile(path);
    Clip clip;
    size_t end = bytes.find('\n');
    if (bytes.rfind("YUV4MPEG2 ", 0) != 0 || end == std::string::npos) Fail(path + " is no Y4M clip");
    clip.header = bytes.substr(0, end);
    std::istringstream tokens(clip.header);
    for (std::string t; tokens >> t;) {
        if (t[0] == 'W') clip.width = std::atoi(t.c_str() + 1);
        if (t[0] == 'H') clip.height = std::atoi(t.c_str() + 1);
        if (t[0] == 'C') clip.colourspace = t.substr(1);
        if (t[0] == 'I') clip.interlace = t[1];
        if (t == "XCOLORRANGE=FULL") clip.fullRange = true;
    }
    const size_t size = clip.FrameBytes();
    for (size_t at = end + 1; at < bytes.size();) {
        const size_t line = bytes.find('\n', at);
        if (bytes.compare(at, 5, "FRAME") != 0 || line == std::string::npos || line + 1 + size > bytes.size())
            Fail(path + ": a broken frame");
        clip.frames.push_back(bytes.substr(line + 1, size));
        at = line + 1 + size;
    }
    return clip;
}

std::string Join(const std::vector<std::string>& frames, size_t first = 0) {
    std::string all;
    for (size_t i = first; i < frames.size(); ++i) all += frames[i];
    return all;
}

std::string BufferBytes(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) Fail("cannot map a picture out");
    std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

std::string ErrorText(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const std::string text = error->message;
    g_error_free(error);
    gst_message_unref(message);
    return text;
}

// The pipeline's first error message, or "no error".
std::string PipelineError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    return message ? ErrorText(message) : "no error";
}

// Plays the pipeline, takes m pictures, seeks to frame k and takes the rest.
int Seek(const std::string& description, int k, int m, const std::string& outPath) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) Fail(std::string("pipeline: ") + (error ? error->message : "?"));
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    if (!sink) Fail("the pipeline has no appsink named sink");
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", FALSE, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::string out;
    for (int i = 0; i < m; ++i) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kTimeout);
        if (!sample) Fail("the stream ended or stalled before the seek: " + PipelineError(pipeline));
        out += BufferBytes(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
    }
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 gint64(k) * gint64(kFrameDuration)))
        Fail("the seek failed");
    bool first = true;
    int after = 0;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kTimeout)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (first && GST_BUFFER_PTS(buffer) != GstClockTime(k) * kFrameDuration)
            Fail("the first picture after the seek has PTS " + std::to_string(GST_BUFFER_PTS(buffer)));
        first = false;
        out += BufferBytes(buffer);
        gst_sample_unref(sample);
        ++after;
    }
    if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) Fail("the stream stalled after the seek: " + PipelineError(pipeline));
    if (PipelineError(pipeline) != "no error") Fail("pipeline error: " + PipelineError(pipeline));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    std::cout << m << " pictures before the seek, " << after << " after it\n";
    WriteFile(outPath, out);
    return 0;
}

void SetProperty(GstElement* element, const std::string& assignment) {
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) Fail("NAME=VALUE expected, not " + assignment);
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), assignment.substr(0, eq).c_str()))
        Fail("no property " + assignment.substr(0, eq));
    gst_util_set_object_arg(G_OBJECT(element), assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str());
}

// Pulls every picture the element has put out, checking their timestamps.
void PullAll(GstHarness* h, std::string& out, guint64& pulled) {
    while (GstBuffer* buffer = gst_harness_try_pull(h)) {
        if (GST_BUFFER_PTS(buffer) != pulled * kFrameDuration || GST_BUFFER_DURATION(buffer) != kFrameDuration ||
            GST_BUFFER_OFFSET(buffer) != pulled)
            Fail("picture " + std::to_string(pulled) + " out has another picture's timestamp or offset");
        out += BufferBytes(buffer);
        gst_buffer_unref(buffer);
        ++pulled;
    }
}

int Stream(const std::string& outPath, const std::string& properties, const std::vector<std::string>& steps) {
    GstHarness* h = gst_harness_new("quorvane");
    // The element's error messages, for a push that fails.
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    std::istringstream assignments(properties);
    for (std::string assignment; assignments >> assignment;) SetProperty(h->element, assignment);
    gst_harness_set_upstream_latency(h, 0);
    std::string out, caps;
    guint64 pushed = 0, pulled = 0;
    for (const std::string& step : steps) {
        if (step.rfind("set:", 0) == 0) {
            SetProperty(h->element, step.substr(4));
            continue;
        }
        if (step.rfind("held:", 0) == 0) {
            const guint64 expected = std::strtoull(step.c_str() + 5, nullptr, 10);
            if (pushed - pulled != expected)
                Fail(std::to_string(pushed - pulled) + " pictures held, not " + std::to_string(expected));
            continue;
        }
        if (step.rfind("latency:", 0) == 0) {
            const GstClockTime expected = std::strtoull(step.c_str() + 8, nullptr, 10);
            const GstClockTime latency = gst_harness_query_latency(h);
            if (latency != expected)
                Fail("latency " + std::to_string(latency) + " ns, not " + std::to_string(expected));
            continue;
        }
        // short:IN.y4m pushes its first picture cut to half its size.
        const bool cut = step.rfind("short:", 0) == 0;
        Clip clip = ReadClip(cut ? step.substr(6) : step);
        if (cut) clip.frames = {clip.frames[0].substr(0, clip.frames[0].size() / 2)};
        if (clip.Caps() != caps) {
            caps = clip.Caps();
            gst_harness_set_src_caps_str(h, caps.c_str());
        }
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            GstBuffer* buffer = gst_buffer_new_memdup(clip.frames[i].data(), clip.frames[i].size());
            GST_BUFFER_PTS(buffer) = pushed * kFrameDuration;
            GST_BUFFER_DURATION(buffer) = kFrameDuration;
            GST_BUFFER_OFFSET(buffer) = pushed;
            ++pushed;
            if (gst_harness_push(h, buffer) != GST_FLOW_OK) {
                GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
                Fail("a push failed" + std::string(m ? ": " + ErrorText(m) : ""));
            }
            PullAll(h, out, pulled);
        }
    }
    gst_harness_push_event(h, gst_event_new_eos());
    PullAll(h, out, pulled);
    if (pulled != pushed) Fail(std::to_string(pushed) + " pictures in, " + std::to_string(pulled) + " out");
    gst_harness_teardown(h);
    gst_object_unref(bus);
    WriteFile(outPath, out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    const std::vector<std::string> a(argv + 1, argv + argc);
    const std::string command = a.empty() ? "" : a[0];
    if (command == "payload" && a.size() == 3) {
        WriteFile(a[2], Join(ReadClip(a[1]).frames));
    } else if (command == "wrap" && a.size() == 7) {
        Clip clip;
        clip.width = std::atoi(a[2].c_str());
        clip.height = std::atoi(a[3].c_str());
        clip.colourspace = a[4];
        const std::string raw = ReadFile(a[1]);
        const size_t size = clip.FrameBytes();
        std::string y4m = "YUV4MPEG2 W" + a[2] + " H" + a[3] + " F25:1 I" + a[5] + " A1:1 C" + a[4] + "\n";
        for (size_t at = 0; at + size <= raw.size(); at += size) y4m += "FRAME\n" + raw.substr(at, size);
        WriteFile(a[6], y4m);
    } else if (command == "slice" && (a.size() == 4 || a.size() == 5)) {
        const Clip clip = ReadClip(a[1]);
        const size_t first = std::strtoul(a[2].c_str(), nullptr, 10);
        const size_t count = a.size() == 5 ? std::strtoul(a[3].c_str(), nullptr, 10) : SIZE_MAX;
        std::string y4m = clip.header + "\n";
        for (size_t i = first; i < clip.frames.size() && i - first < count; ++i) y4m += "FRAME\n" + clip.frames[i];
        WriteFile(a.back(), y4m);
    } else if (command == "parse-args" && a.size() == 2) {
        const Clip clip = ReadClip(a[1]);
        std::string format = clip.GstFormat();
        // rawvideoparse takes the enumeration's nicks: i420-10le.
        for (char& c : format) c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
        std::cout << "format=" << format << " width=" << clip.width << " height=" << clip.height
                  << " framerate=25/1";
        if (clip.interlace == 't' || clip.interlace == 'b')
            std::cout << " interlaced=true top-field-first=" << (clip.interlace == 't' ? "true" : "false");
        std::cout << "\n";
    } else if (command == "seek" && a.size() == 5) {
        return Seek(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), a[4]);
    } else if (command == "stream" && a.size() >= 4) {
        return Stream(a[1], a[2], std::vector<std::string>(a.begin() + 3, a.end()));
    } else {
        Fail("usage: see the head of gst_driver.cpp");
    }
    return 0;
}

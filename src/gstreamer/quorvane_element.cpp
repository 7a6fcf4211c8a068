#include "gstreamer/quorvane_element.h"

#include <gst/video/video.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>

#include "gstreamer/video_format.h"
#include "quorvane/quorvane.h"

GST_DEBUG_CATEGORY_STATIC(quorvane_debug);
#define GST_CAT_DEFAULT quorvane_debug

namespace {

// The largest radius the library takes: a new context after a change of
// settings may ask for this many pictures before the next one put out.
constexpr int kMaxRadius = 3;
// A context splits each call across at most 16 threads; the property takes
// what the tool's --threads takes.
constexpr int kMaxThreads = 256;
// Pictures filtered per library call while the stream runs.
constexpr int kPicturesPerCall = 2;

enum {
    PROP_0,
    PROP_FRAME,
    PROP_W3DY,
    PROP_W3DC,
    PROP_GAIN_Y,
    PROP_OFS_Y,
    PROP_GAIN_CB,
    PROP_GAIN_CR,
    PROP_HUE,
    PROP_GAMMA,
    PROP_ANIME,
    PROP_THREADS,
    PROP_STRENGTH,
};

// One picture of the window, mapped for the library to read: the input
// buffer itself when it comes from no pool, else a copy with its timestamps
// and flags (a pool's buffer goes back at once: a camera has only a few).
struct HeldPicture {
    GstBuffer* buffer;
    GstVideoFrame frame;
};

}  // namespace

struct _GstQuorvane {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    // The properties, under the object lock; settingsChanged tells the
    // streaming thread to open its context again before the next picture.
    QuorvaneSettings settings;
    int threads;
    int strength;   // the preset last set (0: none)
    bool settingsChanged;

    // The stream (streaming thread only).
    QuorvaneContext* context;
    int contextRadius;
    bool haveInfo;
    GstVideoInfo info;
    QuorvaneFormat format;
    GstBufferPool* pool;
    GstSegment segment;               // the input's, from its segment event
    std::deque<HeldPicture>* window;  // pictures firstHeld, firstHeld + 1, ...
    gint64 firstHeld;
    gint64 received;  // pictures in since the stream started
    gint64 emitted;   // pictures out
};

GST_ELEMENT_REGISTER_DEFINE(quorvane, "quorvane", GST_RANK_NONE, GST_TYPE_QUORVANE);
G_DEFINE_TYPE(GstQuorvane, gst_quorvane, GST_TYPE_ELEMENT)

namespace {

// Caps without interlace-mode are progressive, so the templates leave it
// out; a mode the library cannot take is refused when the caps arrive.
GstCaps* TemplateCaps() {
    static GstCaps* caps = nullptr;
    if (!caps) {
        gchar* text = g_strdup_printf(
            "video/x-raw, format = (string) %s, width = (int) [ 1, %d ], height = (int) [ 1, %d ], "
            "framerate = (fraction) [ 0, max ]",
            kQuorvaneCapsFormats, QUORVANE_MAX_SIDE, QUORVANE_MAX_SIDE);
        caps = gst_caps_from_string(text);
        g_free(text);
        GST_MINI_OBJECT_FLAG_SET(caps, GST_MINI_OBJECT_FLAG_MAY_BE_LEAKED);
    }
    return caps;
}

void DropWindow(GstQuorvane* self, gint64 keepFrom) {
    while (!self->window->empty() && self->firstHeld < keepFrom) {
        HeldPicture& held = self->window->front();
        gst_video_frame_unmap(&held.frame);
        gst_buffer_unref(held.buffer);
        self->window->pop_front();
        ++self->firstHeld;
    }
}

// Forgets the stream: a new one starts at picture 0.
void ResetStream(GstQuorvane* self) {
    DropWindow(self, G_MAXINT64);
    self->firstHeld = self->received = self->emitted = 0;
    if (self->context) quorvane_flush(self->context);
}

void CloseContext(GstQuorvane* self) {
    ResetStream(self);
    quorvane_close(&self->context);
    if (self->pool) {
        gst_buffer_pool_set_active(self->pool, FALSE);
        gst_object_unref(self->pool);
        self->pool = nullptr;
    }
    GST_OBJECT_LOCK(self);
    self->haveInfo = false;
    GST_OBJECT_UNLOCK(self);
}

// The source of the library's random access: picture k of the window.
int WindowSource(void* opaque, int k, QuorvanePicture* picture) {
    auto* self = static_cast<GstQuorvane*>(opaque);
    if (k < self->firstHeld || k >= self->firstHeld + gint64(self->window->size())) return 1;
    *picture = QuorvanePictureOf(&(*self->window)[size_t(k - self->firstHeld)].frame);
    return 0;
}

GstFlowReturn ContextError(GstQuorvane* self, const char* what, int code) {
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("%s: %s", what, quorvane_strerror(code)), (nullptr));
    return GST_FLOW_ERROR;
}

// Opens the context for the stream's format with the current properties, at
// a point between two pictures put out.
GstFlowReturn OpenContext(GstQuorvane* self) {
    GST_OBJECT_LOCK(self);
    const QuorvaneSettings settings = self->settings;
    const int threads = self->threads;
    self->settingsChanged = false;
    GST_OBJECT_UNLOCK(self);
    quorvane_close(&self->context);
    const int rc = quorvane_open(&self->context, &self->format, &settings, threads);
    if (rc != 0) return ContextError(self, "cannot open the filter", rc);
    self->contextRadius = settings.radius;
    return GST_FLOW_OK;
}

GstFlowReturn PushFiltered(GstQuorvane* self, gint64 n, int count, int frameCount) {
    GstBuffer* out[2] = {};
    GstVideoFrame frames[2];
    QuorvanePicture pictures[2];
    int mapped = 0;
    for (; mapped < count; ++mapped) {
        if (gst_buffer_pool_acquire_buffer(self->pool, &out[mapped], nullptr) != GST_FLOW_OK) break;
        if (!gst_video_frame_map(&frames[mapped], &self->info, out[mapped], GST_MAP_WRITE)) break;
        pictures[mapped] = QuorvanePictureOf(&frames[mapped]);
    }
    int rc = 0;
    if (mapped == count)
        rc = quorvane_filter_frames(self->context, int(n), count, frameCount, WindowSource, self, pictures);
    for (int i = 0; i < mapped; ++i) gst_video_frame_unmap(&frames[i]);
    if (mapped < count || rc != 0) {
        for (GstBuffer* b : out)
            if (b) gst_buffer_unref(b);
        if (mapped < count) {
            GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("no buffer for a filtered picture"), (nullptr));
            return GST_FLOW_ERROR;
        }
        return ContextError(self, "filtering failed", rc);
    }
    // Picture n goes out with input n's timestamps, duration, offsets and
    // flags (interlacing among them).
    for (int i = 0; i < count; ++i) {
        const HeldPicture& in = (*self->window)[size_t(n + i - self->firstHeld)];
        gst_buffer_copy_into(out[i], in.buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
                             0, -1);
    }
    GstFlowReturn ret = GST_FLOW_OK;
    for (int i = 0; i < count; ++i) {
        ++self->emitted;
        if (ret == GST_FLOW_OK) {
            ret = gst_pad_push(self->srcpad, out[i]);
        } else {
            gst_buffer_unref(out[i]);
        }
    }
    DropWindow(self, self->emitted - kMaxRadius);
    return ret;
}

// Puts out every picture whose window is in; at the end of the stream
// (ended), every picture held.
GstFlowReturn PushReady(GstQuorvane* self, bool ended) {
    while (self->emitted < self->received) {
        GST_OBJECT_LOCK(self);
        const bool changed = self->settingsChanged;
        GST_OBJECT_UNLOCK(self);
        if (changed || !self->context) {
            const GstFlowReturn opened = OpenContext(self);
            if (opened != GST_FLOW_OK) return opened;
        }
        // Two pictures per call: they share one pass over their window.
        // While the stream runs, a picture waits for the one after it to be
        // ready too (one picture more held back); at the end, the last may
        // go alone.
        const gint64 ready = ended ? self->received - self->emitted : self->received - self->contextRadius - self->emitted;
        if (ready < kPicturesPerCall && !(ended && ready > 0)) break;
        // While the stream runs, its length is unknown: it matters only to
        // the pictures whose window reaches past the end.
        if (self->received > INT_MAX) {
            GST_ELEMENT_ERROR(self, STREAM, FAILED, ("more than %d pictures in one stream", INT_MAX), (nullptr));
            return GST_FLOW_ERROR;
        }
        const GstFlowReturn pushed = PushFiltered(self, self->emitted, int(std::min<gint64>(ready, kPicturesPerCall)),
                                                  ended ? int(self->received) : INT_MAX);
        if (pushed != GST_FLOW_OK) return pushed;
    }
    return GST_FLOW_OK;
}

// Puts out what the window holds and starts a new stream.
GstFlowReturn Drain(GstQuorvane* self) {
    const GstFlowReturn ret = self->haveInfo ? PushReady(self, true) : GST_FLOW_OK;
    ResetStream(self);
    return ret;
}

bool SetCaps(GstQuorvane* self, GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("caps the filter cannot read: %" GST_PTR_FORMAT, caps), (nullptr));
        return false;
    }
    QuorvaneFormat format;
    const char* reason = nullptr;
    if (!QuorvaneFormatFromVideoInfo(&info, &format, &reason)) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s", reason), ("caps %" GST_PTR_FORMAT, caps));
        return false;
    }
    if (self->haveInfo && gst_video_info_is_equal(&info, &self->info)) return true;
    // The pictures held are of the old format: they go out first.
    if (Drain(self) != GST_FLOW_OK) GST_WARNING_OBJECT(self, "pictures of the old caps not pushed");
    CloseContext(self);

    self->pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(self->pool);
    gst_buffer_pool_config_set_params(config, caps, guint(GST_VIDEO_INFO_SIZE(&info)), 0, 0);
    if (!gst_buffer_pool_set_config(self->pool, config) || !gst_buffer_pool_set_active(self->pool, TRUE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("cannot set up the picture buffers"), (nullptr));
        gst_object_unref(self->pool);
        self->pool = nullptr;
        return false;
    }
    GST_OBJECT_LOCK(self);
    self->info = info;
    self->format = format;
    self->haveInfo = true;
    // Opened with the first picture, with the properties of that moment.
    self->settingsChanged = true;
    GST_OBJECT_UNLOCK(self);
    return true;
}

// Copies a buffer of upstream's pool into one of the element's, for the
// window to hold: the pool's buffer goes back at once (a camera has only a
// few). Takes the buffer; false after an error was posted.
bool HoldCopy(GstQuorvane* self, GstBuffer* buffer, HeldPicture* held) {
    GstVideoFrame in;
    if (!gst_video_frame_map(&in, &self->info, buffer, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("a picture smaller than its caps say"), (nullptr));
        return false;
    }
    // The timestamps and flags go on the copy while it is writable, before
    // the mapping takes a reference.
    if (gst_buffer_pool_acquire_buffer(self->pool, &held->buffer, nullptr) != GST_FLOW_OK ||
        !gst_buffer_copy_into(held->buffer, buffer,
                              GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1) ||
        !gst_video_frame_map(&held->frame, &self->info, held->buffer, GST_MAP_READWRITE)) {
        gst_video_frame_unmap(&in);
        gst_buffer_unref(buffer);
        if (held->buffer) gst_buffer_unref(held->buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("no buffer for a picture"), (nullptr));
        return false;
    }
    gst_video_frame_copy(&held->frame, &in);
    gst_video_frame_unmap(&in);
    gst_buffer_unref(buffer);
    return true;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstQuorvane* self = GST_QUORVANE(parent);
    if (!self->haveInfo) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("a picture before its caps"), (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // After a seek a source may start before the segment (at a key frame, or
    // where it was): such pictures are not part of the new stream, as if the
    // source had started at the seek's frame.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (self->segment.format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTime duration = GST_BUFFER_DURATION(buffer);
        const GstClockTime end = GST_CLOCK_TIME_IS_VALID(duration) ? pts + duration : pts + 1;
        if (!gst_segment_clip(&self->segment, GST_FORMAT_TIME, pts, end, nullptr, nullptr)) {
            GST_LOG_OBJECT(self, "picture at %" GST_TIME_FORMAT " outside the segment: dropped", GST_TIME_ARGS(pts));
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        }
    }
    GST_LOG_OBJECT(self, "picture %" G_GINT64_FORMAT " of the stream, PTS %" GST_TIME_FORMAT, self->received,
                   GST_TIME_ARGS(pts));
    HeldPicture held{};
    if (!buffer->pool) {
        // A buffer of no pool costs upstream nothing to keep: the window
        // holds it as it is.
        held.buffer = buffer;
        if (!gst_video_frame_map(&held.frame, &self->info, held.buffer, GST_MAP_READ)) {
            gst_buffer_unref(buffer);
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("a picture smaller than its caps say"), (nullptr));
            return GST_FLOW_ERROR;
        }
    } else {
        GST_LOG_OBJECT(self, "a buffer of upstream's pool: copied");
        if (!HoldCopy(self, buffer, &held)) return GST_FLOW_ERROR;
    }
    self->window->push_back(held);
    ++self->received;
    return PushReady(self, false);
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstQuorvane* self = GST_QUORVANE(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (!SetCaps(self, caps)) {
                gst_event_unref(event);
                return FALSE;
            }
            break;
        }
        case GST_EVENT_EOS:
            // The pictures held go out before the end, and a stream that
            // follows (after a flush) starts afresh.
            Drain(self);
            break;
        case GST_EVENT_SEGMENT:
            gst_event_copy_segment(event, &self->segment);
            break;
        case GST_EVENT_FLUSH_STOP:
            GST_DEBUG_OBJECT(self, "flushed: a new stream starts");
            ResetStream(self);
            break;
        default:
            // Other serialized events (tags, gaps) pass the held pictures;
            // the pictures keep their own timestamps.
            break;
    }
    return gst_pad_event_default(pad, parent, event);
}

// The delay the element adds: radius pictures for the window, and one for
// the pictures filtered two at a time (of the caps' frame rate).
GstClockTime WindowLatency(GstQuorvane* self) {
    GST_OBJECT_LOCK(self);
    const int radius = self->settings.radius;
    const bool haveInfo = self->haveInfo;
    const int fpsN = GST_VIDEO_INFO_FPS_N(&self->info), fpsD = GST_VIDEO_INFO_FPS_D(&self->info);
    GST_OBJECT_UNLOCK(self);
    if (!haveInfo || fpsN <= 0 || fpsD <= 0) return 0;
    return gst_util_uint64_scale_int(GST_SECOND, (radius + kPicturesPerCall - 1) * fpsD, fpsN);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstQuorvane* self = GST_QUORVANE(parent);
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return gst_pad_query_default(pad, parent, query);
    if (!gst_pad_peer_query(self->sinkpad, query)) return FALSE;
    gboolean live = FALSE;
    GstClockTime minimum = 0, maximum = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &live, &minimum, &maximum);
    const GstClockTime delay = WindowLatency(self);
    GST_DEBUG_OBJECT(self, "the window adds %" GST_TIME_FORMAT, GST_TIME_ARGS(delay));
    gst_query_set_latency(query, live, minimum + delay,
                          GST_CLOCK_TIME_IS_VALID(maximum) ? maximum + delay : GST_CLOCK_TIME_NONE);
    return TRUE;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    GstQuorvane* self = GST_QUORVANE(element);
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_quorvane_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        CloseContext(self);
        gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
    }
    return ret;
}

int* SettingField(QuorvaneSettings* s, guint id) {
    switch (id) {
        case PROP_FRAME: return &s->radius;
        case PROP_W3DY: return &s->w3dy;
        case PROP_W3DC: return &s->w3dc;
        case PROP_GAIN_Y: return &s->gain_y;
        case PROP_OFS_Y: return &s->ofs_y;
        case PROP_GAIN_CB: return &s->gain_cb;
        case PROP_GAIN_CR: return &s->gain_cr;
        case PROP_HUE: return &s->hue;
        case PROP_GAMMA: return &s->gamma;
        case PROP_ANIME: return &s->anime;
        default: return nullptr;
    }
}

// The strength property's values: none, or a named preset (the library's
// QUORVANE_STRENGTH_* numbers).
GType StrengthType() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {0, "No preset: the controls as set", "none"},
            {QUORVANE_STRENGTH_LIGHT, "Light: for noise of sigma about 1", "light"},
            {QUORVANE_STRENGTH_MEDIUM, "Medium: for noise of sigma about 2", "medium"},
            {QUORVANE_STRENGTH_STRONG, "Strong: for noise of sigma about 4", "strong"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstQuorvaneStrength", values));
    }
    return type;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstQuorvane* self = GST_QUORVANE(object);
    bool radiusChanged = false;
    GST_OBJECT_LOCK(self);
    if (id == PROP_STRENGTH) {
        // The preset's controls are set now, as if each were set by hand;
        // a control set after it overrides it, and none changes nothing.
        self->strength = g_value_get_enum(value);
        QuorvaneSettings s = self->settings;
        if (self->strength != 0 && quorvane_strength_settings(&s, self->strength) == 0) {
            radiusChanged = s.radius != self->settings.radius;
            self->settingsChanged |= std::memcmp(&s, &self->settings, sizeof s) != 0;
            self->settings = s;
        }
    } else if (id == PROP_THREADS) {
        self->settingsChanged |= self->threads != g_value_get_int(value);
        self->threads = g_value_get_int(value);
    } else if (int* field = SettingField(&self->settings, id)) {
        const int v = id == PROP_ANIME ? int(g_value_get_boolean(value)) : g_value_get_int(value);
        radiusChanged = id == PROP_FRAME && *field != v;
        self->settingsChanged |= *field != v;
        *field = v;
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
    if (radiusChanged) gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstQuorvane* self = GST_QUORVANE(object);
    GST_OBJECT_LOCK(self);
    if (id == PROP_STRENGTH) {
        g_value_set_enum(value, self->strength);
    } else if (id == PROP_THREADS) {
        g_value_set_int(value, self->threads);
    } else if (int* field = SettingField(&self->settings, id)) {
        if (id == PROP_ANIME)
            g_value_set_boolean(value, *field != 0);
        else
            g_value_set_int(value, *field);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    GstQuorvane* self = GST_QUORVANE(object);
    CloseContext(self);
    delete self->window;
    G_OBJECT_CLASS(gst_quorvane_parent_class)->finalize(object);
}

}  // namespace

static void gst_quorvane_class_init(GstQuorvaneClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(quorvane_debug, "quorvane", 0, "Quorvane temporal denoiser");
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    element->change_state = ChangeState;

    QuorvaneSettings lo, hi, def;
    quorvane_settings_range(&lo, &hi);
    quorvane_default_settings(&def);
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    struct IntProperty {
        guint id;
        const char* name;
        const char* nick;
        const char* blurb;
    };
    const IntProperty ints[] = {
        {PROP_FRAME, "frame", "Frame", "Temporal radius: frames used on each side (the pictures held back)"},
        {PROP_W3DY, "w3dy", "W3DY", "Luma denoising strength"},
        {PROP_W3DC, "w3dc", "W3DC", "Chroma denoising strength"},
        {PROP_GAIN_Y, "gain-y", "GainY", "Luma gain, 0.5 % per step"},
        {PROP_OFS_Y, "ofs-y", "Ofs-Y", "Luma offset, 16/4096 of the luma range per step"},
        {PROP_GAIN_CB, "gain-cb", "GainCb", "Cb gain, 0.5 % per step"},
        {PROP_GAIN_CR, "gain-cr", "GainCr", "Cr gain, 0.5 % per step"},
        {PROP_HUE, "hue", "Hue", "Hue rotation, about 0.32 degree per step"},
        {PROP_GAMMA, "gamma", "Gamma", "Chroma gamma"},
    };
    for (const IntProperty& p : ints)
        g_object_class_install_property(object, p.id,
                                        g_param_spec_int(p.name, p.nick, p.blurb, *SettingField(&lo, p.id),
                                                         *SettingField(&hi, p.id), *SettingField(&def, p.id), flags));
    g_object_class_install_property(
        object, PROP_ANIME,
        g_param_spec_boolean("anime", "Anime", "Anime mode: a wider first pass and coring in the high bands",
                             def.anime != 0, flags));
    g_object_class_install_property(
        object, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Threads each picture is split across, 0 = one per core (at most 16 are used); the output "
                         "does not depend on it",
                         0, kMaxThreads, 0, flags));
    g_object_class_install_property(
        object, PROP_STRENGTH,
        g_param_spec_enum("strength", "Strength",
                          "A named preset: setting it sets frame, w3dy, w3dc and anime to the preset's values "
                          "(as the tool's --strength); those set after it override them",
                          StrengthType(), 0, flags));

    gst_element_class_set_static_metadata(element, "Quorvane temporal denoiser", "Filter/Effect/Video",
                                          "Denoises video over up to three frames on each side of each frame",
                                          "Quorvane developers");
    GstCaps* caps = TemplateCaps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
}

static void gst_quorvane_init(GstQuorvane* self) {
    GstElementClass* klass = GST_ELEMENT_GET_CLASS(self);
    self->sinkpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "sink"), "sink");
    gst_pad_set_chain_function(self->sinkpad, Chain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    // The output has the input's caps: caps and allocation queries go
    // through; upstream's buffers are copied, so their pool is theirs.
    GST_PAD_SET_PROXY_CAPS(self->sinkpad);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
    gst_pad_set_query_function(self->srcpad, SrcQuery);
    GST_PAD_SET_PROXY_CAPS(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    quorvane_default_settings(&self->settings);
    self->threads = 0;
    self->strength = 0;
    self->settingsChanged = true;
    self->context = nullptr;
    self->contextRadius = self->settings.radius;
    self->haveInfo = false;
    gst_video_info_init(&self->info);
    self->pool = nullptr;
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
    self->window = new std::deque<HeldPicture>();
    self->firstHeld = self->received = self->emitted = 0;
}

// A stand-alone host for the built plug-in. It loads the library by file name
// as the video editor does, finds GetFilterTable by name, checks the record
// against its fixed contents, then drives init, update, process, the settings
// window, flush and exit over small generated clips at each SIMD level. Every
// output frame's FNV-1a hash goes to stdout as a line starting with "frame",
// so that the runs of different platforms can be compared line by line.
// Exit code 0 when every check held.
//
//   plugin_host PLUGIN_FILE
//   plugin_host --golden DATA_DIR PLUGIN_FILE
//
// The second form checks the record, then the plug-in's frames against the
// golden frames in DATA_DIR (golden_pass.cpp) and nothing else.
//
// The SIMD level of each pass (1, 2, on 64-bit builds 3, then 0) is set
// through QUORVANE_SIMD in this process's environment before init (a value
// set from outside is overridden); a last two passes at level 2 set
// QUORVANE_THREADS to 1 and to 4, except that a pass above a QUORVANE_THREADS
// set from outside is left out (with a line saying so, the same on every
// platform). Last, the library is unloaded without exit while the engine's
// threads wait: it must stay mapped where a thread started, and the process
// must end without hanging.
#include "plugin_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quorvane::plugin_host {
namespace {

int g_checks = 0;
int g_failures = 0;
int g_fetches = 0;
Host g_host;
// QUORVANE_THREADS as set outside this process (0: unset, or no whole
// number from 1, which the engine ignores).
int g_outsideThreads = 0;
#if defined(_WIN32)
HMODULE g_module = nullptr;
#else
void* g_module = nullptr;
const char* g_pluginFile = nullptr;
#endif

// ---- the library -----------------------------------------------------------

using GetFilterTableFunction = FilterTable*(QV_CDECL*)();

GetFilterTableFunction LoadPlugin(const char* file) {
#if defined(_WIN32)
    g_module = LoadLibraryA(file);
    if (!g_module) {
        std::printf("cannot load %s (error %lu)\n", file, GetLastError());
        return nullptr;
    }
    return reinterpret_cast<GetFilterTableFunction>(
        reinterpret_cast<void*>(GetProcAddress(g_module, "GetFilterTable")));
#else
    g_pluginFile = file;
    g_module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!g_module) {
        std::printf("cannot load %s: %s\n", file, dlerror());
        return nullptr;
    }
    return reinterpret_cast<GetFilterTableFunction>(dlsym(g_module, "GetFilterTable"));
#endif
}

int ThreadLimitOf(const char* value) {
    if (!value || !*value) return 0;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n >= 1 && n <= 1000 ? int(n) : 0;
}

// A setting of this process's environment ("NAME=VALUE"), a static string:
// the C library keeps the pointer it is given.
void PutSetting(const char* setting) {
#if defined(_WIN32)
    _putenv(setting);
#else
    putenv(const_cast<char*>(setting));
#endif
}

// ---- the record as the host reads it ---------------------------------------

bool SameBytes(const char* actual, const char* expected) { return actual && std::strcmp(actual, expected) == 0; }

void CheckRecord(FilterTable* table, GetFilterTableFunction get) {
    Check(get() == table, "GetFilterTable returns the same record every time");
    static const char* const kNames[9] = {"Frame", "W3DY", "W3DC", "GainY", "Ofs-Y", "GainCb", "GainCr", "Hue",
                                          "\x83\xC1" "CbCr"};
    static const int32_t kDefaults[9] = {1, 8, 8, 0, 0, 0, 0, 0, 0};
    static const int32_t kMinima[9] = {1, 0, 0, -50, -50, -100, -100, -50, -30};
    static const int32_t kMaxima[9] = {3, 20, 20, 50, 50, 100, 100, 50, 30};
    Check(table->flags == 0x00080000u, "flags");
    Check(table->hostDefined4 == 0 && table->hostDefined8 == 0, "words 4 and 8 are 0");
    Check(SameBytes(table->name, "Quorvane"), "name");
    Check(table->trackCount == 9 && table->checkCount == 1, "9 trackbars, 1 check box");
    for (int i = 0; i < 9 && table->trackCount == 9; ++i) {
        Check(SameBytes(table->trackNames[i], kNames[i]), "trackbar name %d", i);
        Check(table->trackDefaults[i] == kDefaults[i] && table->trackMinima[i] == kMinima[i] &&
                  table->trackMaxima[i] == kMaxima[i],
              "trackbar range %d", i);
    }
    Check(SameBytes(table->checkNames[0], "\x83\x41\x83\x6A\x83\x81"), "check box name");
    Check(table->checkDefaults && table->checkDefaults[0] == 0, "check box default");
    Check(table->process && table->init && table->exit && table->update && table->windowProc && table->flush,
          "callbacks");
    Check(!table->trackValues && !table->checkValues && !table->hostDefined76 && !table->hostDefined80 &&
              !table->hostDefined92 && !table->hostFunctions && !table->hostDefined100 && !table->moduleInstance,
          "host fields are empty");
    Check(table->information && std::strstr(table->information, "\x83\xBF"), "information text");
    if constexpr (sizeof(void*) == 4) {
        // The binary layout, read as raw words at the host's offsets.
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(table);
        auto word = [raw](int offset) {
            uint32_t w;
            std::memcpy(&w, raw + offset, 4);
            return w;
        };
        Check(word(0) == 0x00080000u && word(16) == 9 && word(36) == 1, "words 0, 16 and 36");
        Check(SameBytes(reinterpret_cast<const char*>(uintptr_t(word(12))), "Quorvane"), "word 12 names the filter");
        Check(*reinterpret_cast<const int32_t*>(uintptr_t(word(44))) == 0, "word 44 points at a 0");
        Check(word(48) == uint32_t(reinterpret_cast<uintptr_t>(table->process)) &&
                  word(64) == uint32_t(reinterpret_cast<uintptr_t>(table->windowProc)) &&
                  word(88) == uint32_t(reinterpret_cast<uintptr_t>(table->flush)),
              "callbacks at 48, 64 and 88");
    }
}

// ---- host functions --------------------------------------------------------

int32_t QV_CDECL HostNotify(FilterTable*) {
    g_host.log += 'n';
    return g_host.notifyAnswer;
}
int32_t QV_CDECL HostQuery(FilterTable*) {
    g_host.log += 'q';
    return g_host.queryAnswer;
}
int32_t QV_CDECL PrepareFetch(FilterTable* record, int32_t maxWidth, int32_t maxHeight, int32_t mode,
                              int32_t reserved) {
    g_host.log += 'p';
    Check(record == &g_host.record && maxWidth == g_host.clip->maxWidth && maxHeight == g_host.clip->maxHeight &&
              mode == 3 && reserved == 0,
          "prepareFetch arguments");
    return g_host.prepareAnswer;
}
YcPixel* QV_CDECL FetchFrame(FilterTable* record, void* editHandle, int32_t frame) {
    g_host.log += 'f';
    ++g_fetches;
    const Clip& clip = *g_host.clip;
    Check(record == &g_host.record && editHandle == &g_host.editHandleTag, "fetchFrame record and handle");
    if (frame < 0 || frame >= int(clip.frames.size())) {
        Check(false, "fetchFrame of frame %d outside the clip", int(frame));
        return nullptr;
    }
    return const_cast<YcPixel*>(clip.frames[frame].data());
}

// ---- clips -----------------------------------------------------------------

uint32_t Mix(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Integer arithmetic only, so that every platform starts from the same bytes:
// a moving ramp and a block edge under noise, in the host's ranges (luma 0 to
// 4096, chroma about +-2048).
Clip MakeClip(int width, int height, int maxWidth, int maxHeight, int frameCount) {
    Clip clip{width, height, maxWidth, maxHeight, {}};
    for (int n = 0; n < frameCount; ++n) {
        std::vector<YcPixel> picture(size_t(maxWidth) * maxHeight);
        for (int y = 0; y < maxHeight; ++y)
            for (int x = 0; x < maxWidth; ++x) {
                const uint32_t noise = Mix(uint32_t(n), uint32_t(x), uint32_t(y));
                const int ramp = ((x * 7 + y * 3 + n * 5) % 64) * 40;
                const int block = ((x / 8 + y / 8 + n) & 1) * 900;
                picture[size_t(y) * maxWidth + x] = YcPixel{int16_t(400 + ramp + block + int(noise & 127)),
                                                            int16_t(int((noise >> 8) & 511) - 256 + x * 9 - 300),
                                                            int16_t(int((noise >> 20) & 255) - 128 - y * 11 + 200)};
            }
        clip.frames.push_back(std::move(picture));
    }
    return clip;
}

uint32_t Fnv1a(const std::vector<YcPixel>& pixels) {
    uint32_t h = 0x811C9DC5u;
    for (const YcPixel& p : pixels)
        for (int16_t v : {p.y, p.cb, p.cr})
            for (int shift : {0, 8}) {
                h ^= (uint16_t(v) >> shift) & 0xFF;
                h *= 0x01000193u;
            }
    return h;
}

// ---- passes ----------------------------------------------------------------

struct Controls {
    int32_t tracks[9];
};

// The defaults, and a set away from them (hue and gamma included: their
// working values come from the maths library).
const Controls kControlSets[] = {{{1, 8, 8, 0, 0, 0, 0, 0, 0}}, {{1, 20, 3, 25, -10, 40, -60, 17, -12}}};

void Update(int radius, int anime, const Controls& controls) {
    for (int i = 0; i < 9; ++i) g_host.trackValues[i] = controls.tracks[i];
    g_host.trackValues[0] = radius;
    g_host.checkValues[0] = anime;
    Check(g_host.table->update(&g_host.record) == 1, "update returns 1");
}

// Returns every output frame's hash, in order.
std::vector<uint32_t> RunClips(int level) {
    std::vector<uint32_t> all;
    struct ClipShape {
        int width, height, maxWidth, maxHeight;
    };
    // Room in the pictures for the padding, and pictures exactly the frame.
    const ClipShape shapes[] = {{64, 48, 80, 64}, {1, 1, 1, 1}, {38, 22, 38, 22}};
    const int kFrames = 5;
    for (const ClipShape& s : shapes) {
        const Clip clip = MakeClip(s.width, s.height, s.maxWidth, s.maxHeight, kFrames);
        g_host.clip = &clip;
        // The input too, so that a difference between platforms is placed on
        // the right side of the filter.
        for (int n = 0; n < kFrames; ++n)
            std::printf("input level %d clip %dx%d in %dx%d n %d fnv1a %08x\n", level, s.width, s.height, s.maxWidth,
                        s.maxHeight, n, unsigned(Fnv1a(clip.frames[n])));
        for (int radius = 1; radius <= 3; ++radius)
            for (int anime = 0; anime <= 1; ++anime) {
                const int set = (radius + anime) & 1;
                Update(radius, anime, kControlSets[set]);
                std::vector<uint32_t> hashes;
                // In order, then frame 2 again from the cache.
                for (int n : {0, 1, 2, 3, 4, 2}) {
                    const uint32_t hash = Fnv1a(ProcessFrame(n));
                    std::printf("frame level %d clip %dx%d in %dx%d radius %d anime %d controls %d n %d fnv1a %08x\n",
                                level, s.width, s.height, s.maxWidth, s.maxHeight, radius, anime, set, n,
                                unsigned(hash));
                    hashes.push_back(hash);
                }
                Check(hashes[5] == hashes[2], "a frame processed again from the cache comes out the same");
                all.insert(all.end(), hashes.begin(), hashes.end());
            }
        g_host.clip = nullptr;
    }
    return all;
}

// Level 0: every frame comes back cleared. This also shows that the level set
// here reaches the plug-in.
void RunClearedPass() {
    const Clip clip = MakeClip(16, 8, 16, 8, 2);
    g_host.clip = &clip;
    Update(1, 0, kControlSets[0]);
    bool cleared = true;
    for (const YcPixel& p : ProcessFrame(1)) cleared = cleared && p.y == 0 && p.cb == 0 && p.cr == 0;
    Check(cleared, "level 0 clears the frame");
    g_host.clip = nullptr;
}

// The passes at each level. Level 3 exists in 64-bit builds only (AVX2 forms
// standing in for level 2's kernels); its frames must be level 2's, byte for
// byte. Where the processor lacks AVX2 the cap leaves level 2, and the check
// holds trivially.
void RunPasses(bool wide) {
    Host& host = g_host;
    std::vector<uint32_t> level2;
    for (int level : {1, 2, 3, 0}) {
        if (level == 3 && !wide) continue;
        SetSimdCap(level);
        Check(host.table->init() == 1, "init returns 1");
        if (level == 0) {
            RunClearedPass();
        } else {
            const std::vector<uint32_t> hashes = RunClips(level);
            if (level == 2) {
                level2 = hashes;
                RunSettingsWindowChecks();
            }
            if (level == 3) Check(hashes == level2, "level 3 frames are level 2's");
        }
        Check(host.table->flush() == 1, "flush returns 1");
        Check(host.table->exit() == 1, "exit returns 1");
    }
    // The engine's threads: the host's thread alone and four threads give
    // the frames of the passes above (which ran on every core, or as many
    // as the setting from outside allows).
    SetSimdCap(2);
    struct ThreadPass {
        int threads;
        const char* setting;
    };
    for (const ThreadPass& pass : {ThreadPass{1, "QUORVANE_THREADS=1"}, ThreadPass{4, "QUORVANE_THREADS=4"}}) {
        const char* const setting = pass.setting;
        if (g_outsideThreads && pass.threads > g_outsideThreads) {
            std::printf("threads: no pass at %s: QUORVANE_THREADS=%d is set outside\n", setting, g_outsideThreads);
            continue;
        }
        PutSetting(setting);
        Check(host.table->init() == 1, "init returns 1");
        Check(RunClips(2) == level2, "%s gives the same frames", setting);
        Check(host.table->exit() == 1, "exit returns 1");
    }
}

// Unload without exit, the engine's threads waiting in the library (on the
// last pass's setting): the library stays mapped once a thread has started
// (Linux: always), so that nothing runs in unmapped code, and the process
// then ends without hanging on threads the system has ended.
void UnloadWithoutExit() {
    Host& host = g_host;
    Check(host.table->init() == 1, "init returns 1");
    const Clip clip = MakeClip(64, 48, 80, 64, 3);
    host.clip = &clip;
    Update(2, 0, kControlSets[0]);
    for (int n = 0; n < 3; ++n) ProcessFrame(n);
    host.clip = nullptr;
    host.table = nullptr;
#if defined(_WIN32)
    char file[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_module, file, MAX_PATH);
    Check(length > 0 && length < MAX_PATH, "the plug-in's file name");
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const int limit = ThreadLimitOf(std::getenv("QUORVANE_THREADS"));
    const bool threaded = info.dwNumberOfProcessors > 1 && limit != 1;
    Check(FreeLibrary(g_module) != 0, "FreeLibrary");
    if (threaded) Check(GetModuleHandleA(file) != nullptr, "the library stays loaded once a thread has started");
#else
    Check(dlclose(g_module) == 0, "dlclose");
    void* still = dlopen(g_pluginFile, RTLD_NOW | RTLD_NOLOAD);
    Check(still != nullptr, "the library stays loaded after dlclose");
    if (still) dlclose(still);
#endif
    g_module = nullptr;
}

}  // namespace

void SetSimdCap(int level) {
    static const char* const kSettings[] = {"QUORVANE_SIMD=0", "QUORVANE_SIMD=1", "QUORVANE_SIMD=2",
                                            "QUORVANE_SIMD=3"};
    PutSetting(kSettings[level]);
}

void Check(bool holds, const char* what, ...) {
    ++g_checks;
    if (holds) return;
    ++g_failures;
    std::va_list arguments;
    va_start(arguments, what);
    std::printf("FAILED: ");
    std::vprintf(what, arguments);
    std::printf("\n");
    va_end(arguments);
}

int Failures() { return g_failures; }

Host& TheHost() { return g_host; }

int LastFetchCount() { return g_fetches; }

std::vector<YcPixel> ProcessFrame(int n, YcPixel tempFill) {
    constexpr int kGuardPixels = 32;
    constexpr YcPixel kGuard{0x5A5A, -0x2B2C, 0x1234};
    const Clip& clip = *g_host.clip;
    const size_t picture = size_t(clip.maxWidth) * clip.maxHeight;
    std::vector<YcPixel> edit(clip.frames[n]);
    std::vector<YcPixel> temp(picture, tempFill);
    edit.resize(picture + kGuardPixels, kGuard);
    temp.resize(picture + kGuardPixels, kGuard);

    FrameInfo info{};
    info.editBuffer = edit.data();
    info.tempBuffer = temp.data();
    info.width = clip.width;
    info.height = clip.height;
    info.maxWidth = clip.maxWidth;
    info.maxHeight = clip.maxHeight;
    info.frame = n;
    info.frameCount = int32_t(clip.frames.size());
    info.editHandle = &g_host.editHandleTag;
    g_fetches = 0;
    Check(g_host.table->process(&g_host.record, &info) == 1, "process returns 1");
    Check(info.width == clip.width && info.height == clip.height, "process restores the frame size");
    for (size_t i = picture; i < edit.size(); ++i)
        if (std::memcmp(&edit[i], &kGuard, sizeof kGuard) || std::memcmp(&temp[i], &kGuard, sizeof kGuard)) {
            Check(false, "nothing written past the pictures");
            break;
        }

    std::vector<YcPixel> frame;
    for (int y = 0; y < clip.height; ++y)
        for (int x = 0; x < clip.width; ++x) frame.push_back(edit[size_t(y) * clip.maxWidth + x]);
    return frame;
}

}  // namespace quorvane::plugin_host

int main(int argc, char** argv) {
    using namespace quorvane::plugin_host;
    const bool golden = argc == 4 && std::strcmp(argv[1], "--golden") == 0;
    if (argc != 2 && !golden) {
        std::fprintf(stderr, "usage: plugin_host PLUGIN_FILE\n       plugin_host --golden DATA_DIR PLUGIN_FILE\n");
        return 2;
    }
    const char* plugin = argv[argc - 1];
    g_outsideThreads = ThreadLimitOf(std::getenv("QUORVANE_THREADS"));
    const GetFilterTableFunction get = LoadPlugin(plugin);
    if (!get) {
        std::printf("FAILED: no GetFilterTable in %s\n", plugin);
        return 1;
    }
    Host& host = TheHost();
    host.table = get();
    if (!host.table) {
        std::printf("FAILED: GetFilterTable returned null\n");
        return 1;
    }
    CheckRecord(host.table, get);

    host.record = *host.table;
    host.functions.hostNotify = HostNotify;
    host.functions.hostQuery = HostQuery;
    host.functions.prepareFetch = PrepareFetch;
    host.functions.fetchFrame = FetchFrame;
    host.record.trackValues = host.trackValues;
    host.record.checkValues = host.checkValues;
    host.record.hostFunctions = &host.functions;
#if defined(_WIN32)
    host.record.moduleInstance = GetModuleHandleA(nullptr);
#else
    host.record.moduleInstance = reinterpret_cast<void*>(uintptr_t{0x400000});
#endif

    const bool wide = sizeof(void*) == 8;
    if (golden)
        RunGoldenChecks(argv[2], wide);
    else {
        RunPasses(wide);
        UnloadWithoutExit();
    }
    std::printf("%s: %d checks, %d failed\n", Failures() ? "FAILED" : "passed", g_checks, Failures());
    return Failures() ? 1 : 0;
}

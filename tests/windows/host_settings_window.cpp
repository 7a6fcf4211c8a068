// The settings window as the host runs it. On Windows: a real owner window
// and a settings window whose procedure hands every message to the filter,
// the Cache Reset button looked at through the system, key and wheel input
// seen arriving at the owner, the font seen deleted. Elsewhere the same
// messages go straight to the callback with made-up window handles, and only
// what the host itself can see is checked.
#include <cstdio>
#include <cstring>

#include "plugin_host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quorvane::plugin_host {
namespace {

// These named ids are the messages SettingsProcedure hands back the filter's result for; every
// other message it passes on to DefWindowProcA.
constexpr MessageId kCommand = 0x111, kKeyDown = 0x100, kKeyUp = 0x101, kWheel = 0x20A;
constexpr MessageId kCreateControls = 0x467, kDestroyControls = 0x468;
// The Cache Reset button's control id. CacheResetChecks also sends this id plus one, to see that
// the filter ignores other controls.
constexpr uintptr_t kCacheResetId = 40001;

#if defined(_WIN32)

// Keeps the last key or wheel message the owner received, plus a count. CheckKeyForwarded zeroes
// it before each send, so a count of 1 means exactly one message was forwarded.
struct Received {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int count = 0;
};
Received g_atOwner;
// Send sets this to -1 before each message, so a result the procedure never stored shows up as a
// mismatch.
int32_t g_filterResult = -1;

// The owner answers 0 to key and wheel messages and records them instead of handling them by
// default. This lets the checks see what the filter forwarded to the owner.
LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kKeyDown || message == kKeyUp || message == kWheel) {
        g_atOwner = {message, wParam, lParam, g_atOwner.count + 1};
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The host passes every message of its settings window to the filter.
LRESULT CALLBACK SettingsProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Host& host = TheHost();
    int dummy = 0;
    // The filter sees every message, including those then given to default handling. The host does
    // not read the dummy out-value.
    const int32_t result = host.table->windowProc(window, message, wParam, lParam, &dummy, &host.record);
    if (message == kCommand || message == kKeyDown || message == kKeyUp || message == kWheel ||
        message == kCreateControls || message == kDestroyControls) {
        g_filterResult = result;
        return result;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND g_settings = nullptr;

bool MakeWindows(HWND& owner) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA ownerClass{};
    ownerClass.lpfnWndProc = OwnerProcedure;
    ownerClass.hInstance = instance;
    ownerClass.lpszClassName = "QuorvaneTestOwner";
    WNDCLASSA settingsClass = ownerClass;
    settingsClass.lpfnWndProc = SettingsProcedure;
    settingsClass.lpszClassName = "QuorvaneTestSettings";
    RegisterClassA(&ownerClass);
    RegisterClassA(&settingsClass);
    owner = CreateWindowExA(0, "QuorvaneTestOwner", "host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            instance, nullptr);
    // Not a child: a window with an owner, as the host's settings window is.
    g_settings = CreateWindowExA(0, "QuorvaneTestSettings", "settings", WS_OVERLAPPED | WS_CAPTION, 0, 0, 400,
                                 320, owner, nullptr, instance, nullptr);
    Check(owner && g_settings, "host windows created (error %lu)", GetLastError());
    if (!owner || !g_settings) return false;
    Check(GetWindow(g_settings, GW_OWNER) == owner, "the settings window is owned by the host window");
    return true;
}

// SendMessageA runs SettingsProcedure synchronously, which stores the filter's result. The check
// therefore compares what the system returned with what the filter returned.
int32_t Send(MessageId message, uintptr_t wParam, intptr_t lParam) {
    g_filterResult = -1;
    const LRESULT result = SendMessageA(g_settings, message, wParam, lParam);
    Check(result == g_filterResult, "the host hands back the filter's result");
    return int32_t(result);
}

// Everything here is read back through the system rather than taken from the filter: class,
// caption, style, parent, module instance, placement and font.
void CheckButton(HWND button) {
    Check(button != nullptr, "a control 40001 in the settings window");
    if (!button) return;
    char text[64] = {};
    GetClassNameA(button, text, sizeof text);
    Check(lstrcmpiA(text, "Button") == 0, "button class, got %s", text);
    GetWindowTextA(button, text, sizeof text);
    Check(std::strcmp(text, "Cache Reset") == 0, "button caption, got %s", text);
    const LONG style = GetWindowLongA(button, GWL_STYLE);
    // The low four bits of a button's style hold its type, so they are compared with BS_PUSHBUTTON
    // on their own.
    Check((style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE) && (style & 0xF) == BS_PUSHBUTTON,
          "button style");
    Check(GetParent(button) == g_settings, "button parent");
    Check(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(button, GWLP_HINSTANCE)) ==
              static_cast<HINSTANCE>(TheHost().record.moduleInstance),
          "button instance");
    RECT r;
    GetWindowRect(button, &r);
    // GetWindowRect gives screen coordinates. Mapping the RECT as two POINTs turns it into the
    // settings window's client coordinates, which is where the expected position is measured.
    MapWindowPoints(nullptr, g_settings, reinterpret_cast<POINT*>(&r), 2);
    Check(r.left == 230 && r.top == 232 && r.right - r.left == 80 && r.bottom - r.top == 18,
          "button at 230,232 size 80x18, got %ld,%ld %ldx%ld", long(r.left), long(r.top),
          long(r.right - r.left), long(r.bottom - r.top));

    const HFONT font = reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0));
    LOGFONTA f{};
    Check(font && GetObjectA(font, sizeof f, &f) == sizeof f, "button font");
    Check(f.lfHeight == 12 && f.lfWidth == 0 && f.lfEscapement == 0 && f.lfOrientation == 0 && f.lfWeight == 500 &&
              !f.lfItalic && !f.lfUnderline && !f.lfStrikeOut && f.lfCharSet == 128 && f.lfOutPrecision == 0 &&
              f.lfClipPrecision == 0 && f.lfQuality == 2 && f.lfPitchAndFamily == 0x30,
          "font arguments");
    Check(std::strcmp(f.lfFaceName, "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E") == 0,
          "font face name");
}

// A font the system still knows can be selected into a device context.
bool FontAlive(HFONT font) {
    // SelectObject returns null for a handle the system no longer knows. When it succeeds, the
    // previous object is selected back so the font is not left in the DC when the DC is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
    return previous != nullptr;
}

void CheckKeyForwarded(MessageId message, uintptr_t wParam, intptr_t lParam) {
    g_atOwner = {};
    Check(Send(message, wParam, lParam) == 0, "key and wheel messages return 0");
    Check(g_atOwner.count == 1 && g_atOwner.message == message && g_atOwner.wParam == wParam &&
              g_atOwner.lParam == lParam,
          "message 0x%x reaches the owner unchanged", unsigned(message));
}

#else

// A made-up handle passed to the filter as its window; no real window exists behind it.
const WindowHandle kSettings = reinterpret_cast<WindowHandle>(uintptr_t{0x5E77});

int32_t Send(MessageId message, uintptr_t wParam, intptr_t lParam) {
    Host& host = TheHost();
    int dummy = 0;
    return host.table->windowProc(kSettings, message, wParam, lParam, &dummy, &host.record);
}

#endif

// Clicks the button with the host answering `answer` and returns how many
// frames the next process call of the same frame fetches.
int ClickThenRefetch(int32_t answer, uintptr_t button) {
    // The answer is set before the click because the click queries the host. The expected log is
    // query, notify, query.
    Host& host = TheHost();
    host.queryAnswer = answer;
    host.log.clear();
    // BN_CLICKED is 0: the high word stays clear.
    Check(Send(kCommand, kCacheResetId, intptr_t(button)) == answer,
          "a click returns the host's answer %d", int(answer));
    Check(host.log == "qnq", "a click asks, notifies, asks again; got %s", host.log.c_str());
    // Processing the same frame again shows, through the fetch count, whether the click emptied
    // the cache.
    ProcessFrame(2);
    return LastFetchCount();
}

void CacheResetChecks(uintptr_t button) {
    Host& host = TheHost();
    // The second call of frame 2 sets the warm-cache baseline. The click answered 0 has to come
    // before the one answered 1, which empties the cache.
    ProcessFrame(2);
    ProcessFrame(2);
    const int repeat = LastFetchCount();
    const int kept = ClickThenRefetch(0, button);
    const int reset = ClickThenRefetch(1, button);
    Check(kept == repeat, "after a click answered 0 the cache is kept");
    // Radius 1 at frame 2 of 5: frames 1, 2, 3 come again.
    Check(reset == 3, "after a click answered 1 the window is fetched again, got %d", reset);

    host.log.clear();
    // Another id with lParam 0 must return 0 and make no host calls at all.
    Check(Send(kCommand, kCacheResetId + 1, 0) == 0 && host.log.empty(), "another control id does nothing");
}

}  // namespace

void RunSettingsWindowChecks() {
    Host& host = TheHost();
    // The caller's clip is saved here and restored at the end, so the golden or other checks that
    // follow still see their own clip.
    const Clip* previous = host.clip;
    // A small clip of its own for the cache checks, radius 1.
    Clip clip{16, 8, 16, 8, {}};
    // Five 16x8 frames, each filled with luma 100 times its number, so that no two frames are
    // alike.
    for (int n = 0; n < 5; ++n) clip.frames.emplace_back(size_t(16) * 8, YcPixel{int16_t(100 * n), 0, 0});
    host.clip = &clip;
    for (int i = 0; i < 9; ++i) host.trackValues[i] = 0;
    host.trackValues[0] = 1;
    host.trackValues[1] = host.trackValues[2] = 8;
    host.checkValues[0] = 0;
    // update has to run before the first message so the filter works with these values.
    host.table->update(&host.record);

#if defined(_WIN32)
    HWND owner = nullptr;
    if (MakeWindows(owner)) {
        std::printf("settings window: in real windows\n");
        Check(Send(kCreateControls, 0, 0) == 0, "setup returns 0");
        const HWND button = GetDlgItem(g_settings, int(kCacheResetId));
        CheckButton(button);
        // The font handle is taken before teardown so the checks can show it is still alive first
        // and deleted afterwards.
        const HFONT font = button ? reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)) : nullptr;

        CheckKeyForwarded(kKeyDown, 'Q', 0x00100001);
        // 0xC0010001 goes through int32_t so its sign carries into the wider lParam, the way a
        // key-up lParam arrives on 64-bit Windows.
        CheckKeyForwarded(kKeyUp, VK_ESCAPE, intptr_t(int32_t(0xC0010001)));
        // The wheel distance belongs in the high word of wParam.
        CheckKeyForwarded(kWheel, uintptr_t(uint32_t(WHEEL_DELTA) << 16), 0x00C80064);
        CacheResetChecks(reinterpret_cast<uintptr_t>(button));

        Check(font && FontAlive(font), "the font lives until teardown");
        Check(Send(kDestroyControls, 0, 0) == 0, "teardown returns 0");
        Check(font && !FontAlive(font), "teardown deletes the font");
        DestroyWindow(g_settings);
        DestroyWindow(owner);
        // Cleared so no later Send reaches the destroyed window.
        g_settings = nullptr;
    }
#else
    std::printf("settings window: messages only, no window system here\n");
    Check(Send(kCreateControls, 0, 0) == 0, "setup returns 0");
    // Without a window system, only the filter's return values can be checked; forwarding to an
    // owner cannot be observed.
    for (MessageId key : {kKeyDown, kKeyUp, kWheel}) Check(Send(key, 'Q', 1) == 0, "key and wheel return 0");
    CacheResetChecks(0);
    Check(Send(kDestroyControls, 0, 0) == 0, "teardown returns 0");
#endif
    host.clip = previous;
}

}  // namespace quorvane::plugin_host

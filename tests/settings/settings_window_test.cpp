// The settings window seen through a recording window system: what the
// callback asks of the system and of the host for each message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/filter_table.h"
#include "engine/driver/engine.h"
#include "plugin/settings_window.h"
#include "plugin/window_system.h"
#include "test_host.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

using testing::HostCall;
using testing::TestHost;

// Turns a fixed integer into an opaque window handle, so the recorded calls can be compared with
// known values without any real window existing.
WindowHandle Handle(uintptr_t value) { return reinterpret_cast<WindowHandle>(value); }

// Distinct handles: the settings window under test, the owner RelatedWindow reports for it, the
// button CreateWindowFrom returns, and the two fonts CreateFontFrom hands out in turn.
const WindowHandle kSettings = Handle(0x5E77);
const WindowHandle kOwner = Handle(0x0A11);
const WindowHandle kButton = Handle(0xB077);
const FontHandle kFont = Handle(0xF047);
const FontHandle kSecondFont = Handle(0xF048);

// One logged window-system call. Fields a kind does not use stay zero, so the defaulted ==
// compares whole calls: a send matches only if its target, message and both arguments all match.
struct WindowCall {
    enum Kind { kCreateWindow, kCreateFont, kSend, kRelated, kDelete } kind;
    WindowHandle target = nullptr;  // window sent to / asked about, object deleted
    MessageId message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t relation = 0;
    bool operator==(const WindowCall&) const = default;
};

// Answers kButton, then kFont / kSecondFont, and kOwner for the owner; logs
// every call in order.
class RecordingWindows final : public WindowSystem {
public:
    // Returns kButton whatever is asked for, and keeps the creation so a test can inspect its
    // fields.
    WindowHandle CreateWindowFrom(const WindowCreation& c) override {
        calls.push_back({WindowCall::kCreateWindow});
        windows.push_back(c);
        return kButton;
    }
    // The first font created is kFont and every later one is kSecondFont.
    // SecondSetupReleasesTheEarlierFont relies on this to tell the old font from the new one.
    FontHandle CreateFontFrom(const FontCreation& c) override {
        calls.push_back({WindowCall::kCreateFont});
        fonts.push_back(c);
        return fonts.size() == 1 ? kFont : kSecondFont;
    }
    MessageResult SendWindowMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam) override {
        calls.push_back({WindowCall::kSend, window, message, wParam, lParam});
        return 0;
    }
    // Only kSettings has a related window, kOwner, whatever the relation. The relation is logged
    // so the forwarding test can check which one was asked for.
    WindowHandle RelatedWindow(WindowHandle window, uint32_t relation) override {
        calls.push_back({WindowCall::kRelated, window, 0, 0, 0, relation});
        return window == kSettings ? kOwner : nullptr;
    }
    // The deleted object goes in target, so an expected Delete compares by pointer, null included.
    void DeleteGraphicsObject(void* object) override { calls.push_back({WindowCall::kDelete, object}); }

    std::vector<WindowCall> calls;
    std::vector<WindowCreation> windows;
    std::vector<FontCreation> fonts;
};

// Builds expected entries in the same shape the recorder logs them.
WindowCall Send(WindowHandle window, MessageId message, WParam wParam, LParam lParam) {
    return {WindowCall::kSend, window, message, wParam, lParam};
}
WindowCall Delete(void* object) { return {WindowCall::kDelete, object}; }

class SettingsWindowTest : public ::testing::Test {
protected:
    // Delivers a message to the settings window as kSettings, with the test host's record, and
    // returns the callback's result.
    int32_t Message(MessageId message, WParam wParam = 0, LParam lParam = 0) {
        return settings.Message(engine, kSettings, message, wParam, lParam, host.Record());
    }
    // Slot i gets tag 100 + i. CacheFull checks this exact pattern, so a partial clear or any
    // rewrite reads as neither full nor empty.
    void FillCache() {
        for (int i = 0; i < kCacheSlots; ++i) EngineInternals::CacheTags(engine)[i] = 100 + i;
    }
    // Empty means every tag is -1.
    bool CacheEmpty() const {
        for (int32_t tag : EngineInternals::CacheTags(engine))
            if (tag != -1) return false;
        return true;
    }
    bool CacheFull() const {
        for (int i = 0; i < kCacheSlots; ++i)
            if (EngineInternals::CacheTags(engine)[i] != 100 + i) return false;
        return true;
    }

    // windows is declared before settings because settings takes it at construction.
    RecordingWindows windows;
    TestHost host{16, 16, 1};
    Engine engine;
    SettingsWindow settings{windows};
};

// Setup (0x467) makes exactly three window-system calls in order: create the button, create its
// font, then hand the font to the button.
TEST_F(SettingsWindowTest, SetupCreatesTheButtonAndGivesItItsFont) {
    EXPECT_EQ(Message(0x467), 0);
    ASSERT_EQ(windows.calls.size(), 3u);
    EXPECT_EQ(windows.calls[0].kind, WindowCall::kCreateWindow);
    EXPECT_EQ(windows.calls[1].kind, WindowCall::kCreateFont);
    // WM_SETFONT with the new font, no redraw requested.
    EXPECT_EQ(windows.calls[2], Send(kButton, 0x30, reinterpret_cast<WParam>(kFont), 0));

    // The button is a child of the settings window with command id 40001, the id the click tests
    // send. It is created with the host record's module instance.
    const WindowCreation& w = windows.windows.at(0);
    EXPECT_EQ(w.exStyle, 0u);
    EXPECT_STREQ(w.className, "BUTTON");
    EXPECT_STREQ(w.caption, "Cache Reset");
    EXPECT_EQ(w.style, 0x50000000u);
    EXPECT_EQ(std::vector<int32_t>({w.x, w.y, w.width, w.height}), std::vector<int32_t>({230, 232, 80, 18}));
    EXPECT_EQ(w.parent, kSettings);
    EXPECT_EQ(w.menu, 40001u);
    EXPECT_EQ(w.instance, host.Record()->moduleInstance);
    EXPECT_EQ(w.param, nullptr);

    const FontCreation& f = windows.fonts.at(0);
    EXPECT_EQ(std::vector<int32_t>({f.height, f.width, f.escapement, f.orientation, f.weight}),
              std::vector<int32_t>({12, 0, 0, 0, 500}));
    EXPECT_EQ(std::vector<uint32_t>({f.italic, f.underline, f.strikeOut, f.charSet, f.outputPrecision,
                                     f.clipPrecision, f.quality, f.pitchAndFamily}),
              std::vector<uint32_t>({0, 0, 0, 128, 0, 0, 2, 0x30}));
    // The face name is compared byte for byte as a raw string; sizeof face - 1 drops the
    // terminating zero.
    const char face[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
    EXPECT_EQ(std::string(f.faceName), std::string(face, sizeof face - 1));

    // Both handles returned at setup are kept, and setup makes no host call.
    EXPECT_EQ(settings.CacheResetButton(), kButton);
    EXPECT_EQ(settings.CacheResetFont(), kFont);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SettingsWindowTest, ClickAsksTheHostAndEmptiesTheCacheOnlyOnYes) {
    struct Case {
        int32_t answer;
        WParam wParam;  // any notification code in the high word
        bool emptied;
    };
    // An answer of 1 empties the cache whether or not the high word carries a code, while 0, 2 and
    // -1 keep it full. Of these cases, only 1 counts as yes.
    const Case cases[] = {{1, 40001, true}, {1, (5u << 16) | 40001, true}, {0, 40001, false}, {2, 40001, false},
                          {-1, 40001, false}};
    // Setup runs first so the button exists and the focus message has kButton as its target.
    Message(0x467);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "answer " << c.answer << " wParam " << c.wParam);
        // Each case starts from a full cache and empty logs, so nothing carries over from the case
        // before.
        FillCache();
        windows.calls.clear();
        host.ClearLog();
        host.queryAnswer = c.answer;
        // The callback returns the host's answer itself. Whatever that answer is, the host sees
        // query, notify, query.
        EXPECT_EQ(Message(0x111, c.wParam, reinterpret_cast<LParam>(kButton)), c.answer);
        EXPECT_EQ(c.emptied ? CacheEmpty() : CacheFull(), true);
        // The button loses the focus; nothing else of the window system.
        EXPECT_EQ(windows.calls, std::vector<WindowCall>{Send(kButton, 0x8, 0, 0)});
        EXPECT_EQ(host.calls, (std::vector<HostCall>{{HostCall::kHostQuery}, {HostCall::kHostNotify},
                                                     {HostCall::kHostQuery}}));
    }
}

// A host whose two answers differ: the first decides, the second is returned.
std::vector<int32_t> g_answers;
// Records 'q' and 'n' in call order, so the test can check the sequence of host calls.
std::vector<char> g_scriptLog;
// Hands out the scripted answers front first: the first query gets g_answers[0], the second
// g_answers[1].
int32_t QV_CDECL ScriptedQuery(FilterTable*) {
    g_scriptLog.push_back('q');
    const int32_t answer = g_answers.front();
    g_answers.erase(g_answers.begin());
    return answer;
}
// Returns 7, which matches neither scripted answer, so the result check would catch the notify's
// value being returned.
int32_t QV_CDECL ScriptedNotify(FilterTable*) {
    g_scriptLog.push_back('n');
    return 7;
}

TEST_F(SettingsWindowTest, FirstAnswerDecidesAndSecondIsReturned) {
    HostFunctions functions{};
    functions.hostQuery = ScriptedQuery;
    functions.hostNotify = ScriptedNotify;
    // Copies the host's record and swaps in the scripted functions; the test host's own functions
    // and log stay untouched.
    FilterTable record = *host.Record();
    record.hostFunctions = &functions;
    struct Case {
        int32_t first, second;
        bool emptied;
    };
    // {1, 0}: the first query says yes, so the cache is emptied, yet 0 is returned. {0, 1}: the
    // cache is kept though 1 is returned.
    for (const Case& c : {Case{1, 0, true}, Case{0, 1, false}}) {
        FillCache();
        g_answers = {c.first, c.second};
        g_scriptLog.clear();
        // No setup and lParam 0: the command id in wParam alone is enough to start the sequence.
        EXPECT_EQ(settings.Message(engine, kSettings, 0x111, 40001, 0, &record), c.second);
        EXPECT_EQ(c.emptied ? CacheEmpty() : CacheFull(), true) << c.first;
        EXPECT_EQ(std::string(g_scriptLog.begin(), g_scriptLog.end()), "qnq");
    }
}

TEST_F(SettingsWindowTest, ClickWithoutHostFunctionsKeepsTheCache) {
    FillCache();
    FilterTable record = *host.Record();
    record.hostFunctions = nullptr;
    // Neither a record without host functions nor a null record gets as far as emptying the cache,
    // and both return 0.
    EXPECT_EQ(settings.Message(engine, kSettings, 0x111, 40001, 0, &record), 0);
    EXPECT_EQ(settings.Message(engine, kSettings, 0x111, 40001, 0, nullptr), 0);
    EXPECT_TRUE(CacheFull());
}

TEST_F(SettingsWindowTest, OtherCommandsAndMessagesDoNothing) {
    struct Case {
        MessageId message;
        WParam wParam;
    };
    // The cases are: the ids either side of 40001, id 1, 40001 moved into the high word, 40001
    // sent with a different message, messages next to setup and teardown, and unrelated messages.
    // Each one touches neither the window system, the host nor the cache.
    const Case cases[] = {{0x111, 40000}, {0x111, 40002}, {0x111, 1},     {0x111, 0x9C410000},
                          {0xF, 40001},   {0x466, 0},     {0x469, 0},     {0x102, 'A'},
                          {0x20E, 0},     {0x110, 0}};
    // The cache is filled once; every case must leave it full.
    FillCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "message " << c.message << " wParam " << c.wParam);
        EXPECT_EQ(Message(c.message, c.wParam, 0), 0);
        EXPECT_TRUE(windows.calls.empty());
        EXPECT_TRUE(host.calls.empty());
        EXPECT_TRUE(CacheFull());
    }
}

TEST_F(SettingsWindowTest, KeysAndWheelGoToTheOwnerUnchanged) {
    struct Case {
        MessageId message;
        WParam wParam;
        LParam lParam;
    };
    // The last case sets every bit of both arguments, to show nothing is masked or truncated on
    // the way.
    const Case cases[] = {
        {0x100, 'A', 0x001E0001},
        {0x101, 0x1B, LParam(int32_t(0xC0010001))},   // key up: previous-state and transition bits set
        {0x20A, 0xFF880000u, 0x00C80064},              // wheel turned back one notch
        {0x100, WParam(~uintptr_t{0}), LParam(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "message " << c.message);
        windows.calls.clear();
        EXPECT_EQ(Message(c.message, c.wParam, c.lParam), 0);
        // Each message first asks for kSettings' relation 4 and then goes unchanged to the window
        // that comes back.
        EXPECT_EQ(windows.calls, (std::vector<WindowCall>{{WindowCall::kRelated, kSettings, 0, 0, 0, 4},
                                                          Send(kOwner, c.message, c.wParam, c.lParam)}));
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SettingsWindowTest, TeardownDeletesTheFontOnce) {
    // Without a setup first there is no font: the delete gets a null handle.
    EXPECT_EQ(Message(0x468), 0);
    // Teardown deletes whatever font is held, even when it is null.
    EXPECT_EQ(windows.calls, std::vector<WindowCall>{Delete(nullptr)});

    Message(0x467);
    windows.calls.clear();
    EXPECT_EQ(Message(0x468), 0);
    EXPECT_EQ(Message(0x468), 0);
    // After a delete the font is forgotten, so a second teardown deletes null instead of kFont
    // again.
    EXPECT_EQ(windows.calls, (std::vector<WindowCall>{Delete(kFont), Delete(nullptr)}));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SettingsWindowTest, SecondSetupReleasesTheEarlierFont) {
    Message(0x467);
    windows.calls.clear();
    Message(0x467);
    // The new font is sent to the button before the old font is deleted, so the button never holds
    // a deleted font.
    ASSERT_EQ(windows.calls.size(), 4u);
    EXPECT_EQ(windows.calls[2], Send(kButton, 0x30, reinterpret_cast<WParam>(kSecondFont), 0));
    EXPECT_EQ(windows.calls[3], Delete(kFont));
    EXPECT_EQ(settings.CacheResetFont(), kSecondFont);
}

#if !defined(_WIN32)
// Without a Windows user interface nothing is created, yet the host still
// sees the whole Cache Reset sequence.
TEST(SettingsWindowWithoutWindows, CacheResetStillReachesTheHost) {
    // The default-constructed SettingsWindow has no window system. Only slot 3 is tagged, so
    // clearing it is enough to show the reset ran.
    TestHost host(16, 16, 1);
    Engine engine;
    SettingsWindow settings;
    EngineInternals::CacheTags(engine)[3] = 3;
    EXPECT_EQ(settings.Message(engine, kSettings, 0x467, 0, 0, host.Record()), 0);
    EXPECT_EQ(settings.CacheResetButton(), nullptr);
    // The key message has no owner to go to and returns 0.
    EXPECT_EQ(settings.Message(engine, kSettings, 0x100, 'A', 0, host.Record()), 0);
    // The default queryAnswer of 1 makes this a yes: 1 is returned, slot 3 becomes -1, and the
    // host logs query, notify, query.
    EXPECT_EQ(settings.Message(engine, kSettings, 0x111, 40001, 0, host.Record()), 1);
    EXPECT_EQ(EngineInternals::CacheTags(engine)[3], -1);
    EXPECT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(settings.Message(engine, kSettings, 0x468, 0, 0, host.Record()), 0);
}

// The plug-in's exported callback hands the message, its arguments and the
// host's record to the plug-in's settings window and engine (the windows
// the window makes are the platform's: here, none).
TEST(PluginSettingsCallback, PassesItsArgumentsThrough) {
    TestHost host(16, 16, 1);
    FilterTable* table = GetFilterTable();
    Engine& plugin = PluginEngine();
    // Slot i of the plug-in's own engine gets tag i, so the command 40002 can be shown to leave
    // every slot alone.
    for (int i = 0; i < kCacheSlots; ++i) EngineInternals::CacheTags(plugin)[i] = i;
    host.queryAnswer = 1;
    EXPECT_EQ(table->windowProc(kSettings, 0x467, 0, 0, Handle(0xDEAD), host.Record()), 0);
    EXPECT_EQ(table->windowProc(kSettings, 0x111, 40002, 0, nullptr, host.Record()), 0);
    for (int i = 0; i < kCacheSlots; ++i) EXPECT_EQ(EngineInternals::CacheTags(plugin)[i], i);
    // Only 40001 clears the cache: with queryAnswer 1 it returns 1 and sets every tag to -1.
    EXPECT_EQ(table->windowProc(kSettings, 0x111, 40001, 0, nullptr, host.Record()), 1);
    for (int32_t tag : EngineInternals::CacheTags(plugin)) EXPECT_EQ(tag, -1);
    EXPECT_EQ(host.calls.size(), 3u);
    // Ends with a teardown, matching the setup at the start.
    table->windowProc(kSettings, 0x468, 0, 0, nullptr, host.Record());
}
#endif

}  // namespace
}  // namespace quorvane

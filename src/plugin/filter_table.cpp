#include "plugin/filter_table.h"

#include "engine/lifecycle/filter_controls.h"
#include "plugin/host_adapter.h"
#include "plugin/settings_window.h"

namespace quorvane {

// Display strings are code page 932 bytes.
const char kFilterName[] = "Quorvane";
const char kInformationText[] = "Quorvane version 0.1\x83\xBF temporal wavelet denoiser";

namespace {

constinit Engine g_engine;
constinit SettingsWindow g_settingsWindow;

const char* const kCheckNames[1] = {kAnimeControl.hostName};
int32_t g_checkDefaults[1] = {kAnimeControl.defaultValue};

// Every callback catches nothing because nothing below it throws; they only
// forward to the engine, the records through the adapter.
int32_t QV_CDECL ProcessCallback(FilterTable* record, FrameInfo* frame) {
    return ProcessForHost(g_engine, record, frame);
}
// The plug-in's engine takes its memory's pages at init (see
// EngineConfig::touchMemory): the first frames a user waits for then cost
// what every later frame does.
int32_t QV_CDECL InitCallback() {
    EngineConfig config;
    config.touchMemory = true;
    return g_engine.Init(config);
}
int32_t QV_CDECL ExitCallback() { return g_engine.Exit(); }
int32_t QV_CDECL UpdateCallback(FilterTable* record) { return UpdateFromHost(g_engine, record); }
int32_t QV_CDECL FlushCallback() { return g_engine.Flush(); }
int32_t QV_CDECL WindowProcCallback(WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                                    void*, FilterTable* record) {
    return g_settingsWindow.Message(g_engine, window, message, wParam, lParam, record);
}

FilterTable g_filterTable = {
    .flags = kFilterFlags,
    .hostDefined4 = 0,
    .hostDefined8 = 0,
    .name = kFilterName,
    .trackCount = kTrackCount,
    .trackNames = kTrackNames.data(),
    .trackDefaults = kTrackDefaults.data(),
    .trackMinima = kTrackMinima.data(),
    .trackMaxima = kTrackMaxima.data(),
    .checkCount = 1,
    .checkNames = kCheckNames,
    .checkDefaults = g_checkDefaults,
    .process = ProcessCallback,
    .init = InitCallback,
    .exit = ExitCallback,
    .update = UpdateCallback,
    .windowProc = WindowProcCallback,
    .trackValues = nullptr,
    .checkValues = nullptr,
    .hostDefined76 = nullptr,
    .hostDefined80 = nullptr,
    .information = kInformationText,
    .flush = FlushCallback,
    .hostDefined92 = nullptr,
    .hostFunctions = nullptr,
    .hostDefined100 = nullptr,
    .moduleInstance = nullptr,
    .hostDefined108 = {},
};

}  // namespace

Engine& PluginEngine() { return g_engine; }

}  // namespace quorvane

extern "C" quorvane::FilterTable* QV_CDECL GetFilterTable() { return &quorvane::g_filterTable; }

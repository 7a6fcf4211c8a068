// Binary interface between the filter and the host video editor.
//
// On 32-bit x86 every record has exactly the byte layout the host was built
// against (checked by static_assert below). On 64-bit builds the same
// declarations take natural alignment: fields keep their order, int32 fields
// stay 4 bytes, and every pointer, callback or handle is pointer-sized, so a
// host compiled from this header works unchanged at either width.
#ifndef QUORVANE_HOST_ABI_H
#define QUORVANE_HOST_ABI_H

#include <cstddef>
#include <cstdint>

#include "quorvane/yc_pixel.h"

#if defined(__i386__) || defined(_M_IX86)
#define QV_CDECL __attribute__((cdecl))
#else
#define QV_CDECL
#endif

namespace quorvane {

// Opaque Windows handles and message arguments, pointer-sized as on Windows.
using WindowHandle = void*;
using InstanceHandle = void*;
using MessageId = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;

struct FilterTable;
struct FrameInfo;

using ProcessCallback = int32_t(QV_CDECL*)(FilterTable* record, FrameInfo* frame);
using PlainCallback = int32_t(QV_CDECL*)();
using UpdateCallback = int32_t(QV_CDECL*)(FilterTable* record);
using WindowProcCallback = int32_t(QV_CDECL*)(WindowHandle window, MessageId message, WParam wParam,
                                             LParam lParam, void* unused, FilterTable* record);

using HostNotifyFunction = int32_t(QV_CDECL*)(FilterTable* record);
using HostQueryFunction = int32_t(QV_CDECL*)(FilterTable* record);
using PrepareFetchFunction = int32_t(QV_CDECL*)(FilterTable* record, int32_t maxWidth, int32_t maxHeight,
                                               int32_t mode, int32_t reserved);
using FetchFrameFunction = YcPixel*(QV_CDECL*)(FilterTable* record, void* editHandle, int32_t frame);

// The host's function table. The filter calls four entries; the entry at
// 32-bit byte offset b is slot b / 4 at every width.
struct HostFunctions {
    void* reserved0[21];
    HostNotifyFunction hostNotify;      // slot 21, byte 84
    void* reserved22[3];
    HostQueryFunction hostQuery;        // slot 25, byte 100
    void* reserved26[18];
    PrepareFetchFunction prepareFetch;  // slot 44, byte 176
    FetchFrameFunction fetchFrame;      // slot 45, byte 180
    void* reserved46[10];
};

// The filter's description record. The host reads the static instance that
// GetFilterTable returns and passes records of this layout back to the
// process, update and window-message callbacks with its own fields filled.
struct FilterTable {
    uint32_t flags;                     // 0
    int32_t hostDefined4;               // 4
    int32_t hostDefined8;               // 8
    const char* name;                   // 12
    int32_t trackCount;                 // 16
    const char* const* trackNames;      // 20
    const int32_t* trackDefaults;       // 24
    const int32_t* trackMinima;         // 28
    const int32_t* trackMaxima;         // 32
    int32_t checkCount;                 // 36
    const char* const* checkNames;      // 40
    int32_t* checkDefaults;             // 44
    ProcessCallback process;            // 48
    PlainCallback init;                 // 52
    PlainCallback exit;                 // 56
    UpdateCallback update;              // 60
    WindowProcCallback windowProc;      // 64
    int32_t* trackValues;               // 68, filled by the host
    int32_t* checkValues;               // 72, filled by the host
    void* hostDefined76;                // 76
    void* hostDefined80;                // 80
    const char* information;            // 84
    PlainCallback flush;                // 88
    void* hostDefined92;                // 92
    HostFunctions* hostFunctions;       // 96, filled by the host
    void* hostDefined100;               // 100
    InstanceHandle moduleInstance;      // 104, filled by the host
    void* hostDefined108[4];            // 108 and on
};

// The per-frame record the host passes to the process callback.
struct FrameInfo {
    int32_t hostDefined0;               // 0
    YcPixel* editBuffer;                // 4
    YcPixel* tempBuffer;                // 8
    int32_t width;                      // 12
    int32_t height;                     // 16
    int32_t maxWidth;                   // 20: row stride of both pictures, in pixels
    int32_t maxHeight;                  // 24
    int32_t frame;                      // 28
    int32_t frameCount;                 // 32
    int32_t hostDefined36[6];           // 36 to 59
    void* editHandle;                   // 60
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(offsetof(FilterTable, flags) == 0);
static_assert(offsetof(FilterTable, hostDefined4) == 4);
static_assert(offsetof(FilterTable, hostDefined8) == 8);
static_assert(offsetof(FilterTable, name) == 12);
static_assert(offsetof(FilterTable, trackCount) == 16);
static_assert(offsetof(FilterTable, trackNames) == 20);
static_assert(offsetof(FilterTable, trackDefaults) == 24);
static_assert(offsetof(FilterTable, trackMinima) == 28);
static_assert(offsetof(FilterTable, trackMaxima) == 32);
static_assert(offsetof(FilterTable, checkCount) == 36);
static_assert(offsetof(FilterTable, checkNames) == 40);
static_assert(offsetof(FilterTable, checkDefaults) == 44);
static_assert(offsetof(FilterTable, process) == 48);
static_assert(offsetof(FilterTable, init) == 52);
static_assert(offsetof(FilterTable, exit) == 56);
static_assert(offsetof(FilterTable, update) == 60);
static_assert(offsetof(FilterTable, windowProc) == 64);
static_assert(offsetof(FilterTable, trackValues) == 68);
static_assert(offsetof(FilterTable, checkValues) == 72);
static_assert(offsetof(FilterTable, hostDefined76) == 76);
static_assert(offsetof(FilterTable, hostDefined80) == 80);
static_assert(offsetof(FilterTable, information) == 84);
static_assert(offsetof(FilterTable, flush) == 88);
static_assert(offsetof(FilterTable, hostDefined92) == 92);
static_assert(offsetof(FilterTable, hostFunctions) == 96);
static_assert(offsetof(FilterTable, hostDefined100) == 100);
static_assert(offsetof(FilterTable, moduleInstance) == 104);
static_assert(offsetof(FilterTable, hostDefined108) == 108);

static_assert(offsetof(FrameInfo, editBuffer) == 4);
static_assert(offsetof(FrameInfo, tempBuffer) == 8);
static_assert(offsetof(FrameInfo, width) == 12);
static_assert(offsetof(FrameInfo, height) == 16);
static_assert(offsetof(FrameInfo, maxWidth) == 20);
static_assert(offsetof(FrameInfo, maxHeight) == 24);
static_assert(offsetof(FrameInfo, frame) == 28);
static_assert(offsetof(FrameInfo, frameCount) == 32);
static_assert(offsetof(FrameInfo, hostDefined36) == 36);
static_assert(offsetof(FrameInfo, editHandle) == 60);

static_assert(offsetof(HostFunctions, hostNotify) == 84);
static_assert(offsetof(HostFunctions, hostQuery) == 100);
static_assert(offsetof(HostFunctions, prepareFetch) == 176);
static_assert(offsetof(HostFunctions, fetchFrame) == 180);
#else
static_assert(offsetof(HostFunctions, hostNotify) == 21 * sizeof(void*));
static_assert(offsetof(HostFunctions, hostQuery) == 25 * sizeof(void*));
static_assert(offsetof(HostFunctions, prepareFetch) == 44 * sizeof(void*));
static_assert(offsetof(HostFunctions, fetchFrame) == 45 * sizeof(void*));
#endif

}  // namespace quorvane

extern "C" {
// The one export: the address of the filter's static description record.
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
quorvane::FilterTable* QV_CDECL GetFilterTable();
}

#endif  // QUORVANE_HOST_ABI_H

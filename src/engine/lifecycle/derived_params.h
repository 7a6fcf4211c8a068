// Working values derived from the host's trackbars and check box.
#ifndef QUORVANE_ENGINE_LIFECYCLE_DERIVED_PARAMS_H
#define QUORVANE_ENGINE_LIFECYCLE_DERIVED_PARAMS_H

#include <cstdint>

#include "engine/lifecycle/filter_controls.h"

namespace quorvane {

struct DerivedParams {
    int32_t radius = 0;
    float lumaStrength = 0;
    float lumaThresholds[3] = {};   // detail levels 1, 2, 3
    uint16_t smoothLumaThreshold = 0;
    uint16_t chromaThreshold = 0;
    float smoothLumaGain = 0;
    float cbGain = 0;
    float crGain = 0;
    float lumaScale = 0;
    float lumaOffset = 0;
    float hueSin = 0;
    float hueCos = 0;
    bool anime = false;
};

// Derives the working values from trackbar values (clamped to their ranges
// first: the plug-in's, or the extended ones of the tool and the library)
// and the check-box value.
DerivedParams DeriveParams(const int32_t trackValues[kTrackCount], int32_t checkValue,
                           ControlRange range = ControlRange::kPlugin);

// Fills entries 1 to 8189 of the 8192-entry chroma gamma table for the
// "γCbCr" trackbar value (clamped to its range).
void BuildGammaTable(int32_t gammaTrack, int16_t* table);

}  // namespace quorvane

#endif

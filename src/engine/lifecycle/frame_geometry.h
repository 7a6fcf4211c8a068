// Where a padded frame lies in the working memory: made and checked once by
// the driver for each process call and handed to every stage, which take it
// as given and check no sizes of their own.
#ifndef QUORVANE_ENGINE_LIFECYCLE_FRAME_GEOMETRY_H
#define QUORVANE_ENGINE_LIFECYCLE_FRAME_GEOMETRY_H

#include "engine/lifecycle/working_memory.h"

namespace quorvane {

struct FrameGeometry {
    // The padded frame: positive multiples of 16. Multiples of 16 keep the
    // field margins and sample counts whole vectors of four floats, the
    // column blocks of eight inside the frame and every kernel run of 8
    // values whole; the engine's geometry keeps rows, cells and columns
    // inside the slot images and the planes.
    int width = 0;
    int height = 0;
    // The plane column of frame column 0: the frame is centred among the
    // plane's columns, with the same number of margin columns on either side.
    int firstColumn = 0;
    // Floats before each field's first sample in its half column (and after
    // its last): the field is centred in the half column, and the margin is
    // a multiple of four.
    int fieldMargin = 0;
    // The engine's column length, plane columns and image row length (int16
    // values from one row of a slot image to the next).
    int columnFloats = kColumnFloats;
    int planeColumns = kPlaneColumns;
    int imageRowValues = kImageRowValues;

    // One past the plane column of the frame's last column.
    constexpr int EndColumn() const { return firstColumn + width; }
    // Samples of each field: every other frame row.
    constexpr int FieldSamples() const { return height / 2; }
    constexpr int HalfColumnFloats() const { return columnFloats / 2; }
};

// Whether an engine of this geometry holds a padded frame of these sizes.
constexpr bool GeometryHolds(const EngineGeometry& engine, int paddedWidth, int paddedHeight) {
    return paddedWidth >= 16 && paddedWidth % 16 == 0 && paddedWidth <= engine.MaxPaddedWidth() &&
           paddedHeight >= 16 && paddedHeight % 16 == 0 && paddedHeight <= engine.MaxPaddedHeight();
}
constexpr bool GeometryHolds(int paddedWidth, int paddedHeight) {
    return GeometryHolds(EngineGeometry{}, paddedWidth, paddedHeight);
}

// The geometry of a padded size GeometryHolds accepts; anything else is
// the caller's fault (the driver checks first). Without an engine
// geometry, the plug-in's.
constexpr FrameGeometry GeometryOf(const EngineGeometry& engine, int paddedWidth, int paddedHeight) {
    return FrameGeometry{paddedWidth,
                         paddedHeight,
                         (engine.planeColumns - paddedWidth) / 2,
                         (engine.columnFloats - paddedHeight) / 4,
                         engine.columnFloats,
                         engine.planeColumns,
                         engine.ImageRowValues()};
}
constexpr FrameGeometry GeometryOf(int paddedWidth, int paddedHeight) {
    return GeometryOf(EngineGeometry{}, paddedWidth, paddedHeight);
}

}  // namespace quorvane

#endif

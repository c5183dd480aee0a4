#pragma once

class QStyle;

// The program's look: Fusion, with the colours that single controls are given (the pink
// lists, the olive boxes, the blue list view) drawn through one palette per set of colours.
// Fusion keeps the pixmaps it draws in Qt's pixmap cache under the palette's identity,
// and every control given colours of its own has a palette of its own: without this, each
// window opened adds cache keys that are never looked up again, and memory grows with
// every window for as long as the program runs.
QStyle *programStyle();

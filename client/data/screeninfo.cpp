/*
 * Holds one rotation for the whole process in a static that starts as Vertical. The window size is
 * a constant.
 */
#include "screeninfo.h"

ScreenInfo::Rotation ScreenInfo::s_currentRotation = ScreenInfo::Vertical;

QSize ScreenInfo::getWindowSizeInPoints() { return QSize(428, 926); }

ScreenInfo::Rotation ScreenInfo::currentRotation() { return s_currentRotation; }

void ScreenInfo::setCurrentRotation(const Rotation &rotation) { s_currentRotation = rotation; }

// Horizontal comes first, in enum order.
QList<ScreenInfo::Rotation> ScreenInfo::allRotations() { return {Horizontal, Vertical}; }

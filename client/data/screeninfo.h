/*
 * Declares fixed screen facts as statics: a window size in points and a rotation that any caller
 * may read or set. QML and the meta-object system can name the rotation values.
 */
#ifndef SCREENINFO_H
#define SCREENINFO_H

#include <QList>
#include <QObject>
#include <QSize>

// Fixed screen facts for a graphical front end.
class ScreenInfo
{
    Q_GADGET

public:
    enum Rotation { Horizontal = 0, Vertical = 1 };
    // Registers the value names with QMetaEnum so QML can use them.
    Q_ENUM(Rotation)

    static QSize getWindowSizeInPoints();
    static Rotation currentRotation();
    static void setCurrentRotation(const Rotation &rotation);
    static QList<Rotation> allRotations();

private:
    static Rotation s_currentRotation;
};

#endif // SCREENINFO_H

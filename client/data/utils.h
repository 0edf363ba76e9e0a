#ifndef UTILS_H
#define UTILS_H

#include <QLocale>
#include <QRegularExpression>
#include <QString>

// Program and arguments with which shell commands are started.
extern const QString cShellPath;
extern const QString cShellPathArgs;

// Small stateless helpers.
class Utils
{
public:
    enum TypeVersion { Major = 0, Minor = 1, Build = 2 };

    static QRegularExpression regularEmail();
    static QString getOSName();
    // The first run of decimal digits as a number; 0 when there is none.
    static int toIntValue(const QString &text);
    // "1.500 Kb", "1023 bytes": binary units with three decimals.
    static QString convertByte(const quint64 &bytes);
    static QString toNativeLanguageName(QLocale::Language language);
    // One part of "major.minor-build"; 0 for a part that is missing or not a number.
    static int getNumberVersion(const QString &version, TypeVersion type);
    // The file's text up to its first zero byte; empty when it cannot be opened.
    static QString getTextFromFile(const QString &path);
};

#endif // UTILS_H

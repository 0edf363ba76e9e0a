/*
 * Stateless helpers that turn strings, byte counts and languages into display text or numbers,
 * along with the shell program and flag used to start commands. No state is shared between calls
 * except the digit pattern, which is compiled once on first use.
 */
#include "utils.h"

#include <QFile>
#include <QStringList>

// sh with -c runs its next argument as one command line.
const QString cShellPath = QStringLiteral("sh");
const QString cShellPathArgs = QStringLiteral("-c");

QRegularExpression Utils::regularEmail()
{
    return QRegularExpression(QStringLiteral("\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,4}\\b"),
                              QRegularExpression::CaseInsensitiveOption);
}

QString Utils::getOSName() { return QStringLiteral("linux"); }

int Utils::toIntValue(const QString &text)
{
    // Compiled on the first call only. A minus sign is not matched, so "-5" gives 5, and a digit
    // run too long for int gives 0 because QString::toInt fails.
    static const QRegularExpression s_digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch match = s_digits.match(text);
    return match.hasMatch() ? match.captured(0).toInt() : 0;
}

QString Utils::convertByte(const quint64 &bytes)
{
    struct Unit {
        double size;
        const char *name;
    };
    // Largest unit first, so the first unit the size reaches wins: 3145728 bytes reaches Mb and
    // gives "3.000 Mb".
    static const Unit s_units[] = {{1099511627776.0, "Tb"}, {1073741824.0, "Gb"}, {1048576.0, "Mb"}, {1024.0, "Kb"}};
    const double size = static_cast<double>(bytes);
    for (const Unit &unit : s_units) {
        if (size >= unit.size)
            return QStringLiteral("%1 %2").arg(size / unit.size, 0, 'f', 3).arg(QLatin1String(unit.name));
    }
    return QStringLiteral("%1 %2").arg(bytes).arg(QStringLiteral("bytes"));
}

QString Utils::toNativeLanguageName(QLocale::Language language)
{
    switch (language) {
    case QLocale::Khmer:
        return QStringLiteral("ខ្មែរ");
    case QLocale::Chinese:
        return QStringLiteral("中文");
    case QLocale::English:
        return QStringLiteral("English");
    case QLocale::French:
        return QStringLiteral("Française");
    case QLocale::Korean:
        return QStringLiteral("한국어");
    case QLocale::Russian:
        return QStringLiteral("Русский");
    case QLocale::Thai:
        return QStringLiteral("ไทย");
    case QLocale::Ukrainian:
        return QStringLiteral("Український");
    default:
        return QString();
    }
}

int Utils::getNumberVersion(const QString &version, TypeVersion type)
{
    // Only the first dot and the first dash after it count: "2.5-17.3" splits into "2", "5-17" and
    // "3", giving major 2, minor 5 and build 17. split always returns at least one part, so
    // first() has an element even for an empty string.
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const int major = parts.first().toInt();
    int minor = 0;
    int build = 0;
    if (parts.size() >= 2) {
        const QStringList minorParts = parts.at(1).split(QLatin1Char('-'), Qt::KeepEmptyParts);
        minor = minorParts.first().toInt();
        if (minorParts.size() >= 2)
            build = minorParts.at(1).toInt();
    }
    switch (type) {
    case Major:
        return major;
    case Minor:
        return minor;
    case Build:
        return build;
    }
    // Reached only for a type value outside the enum.
    return 0;
}

QString Utils::getTextFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll().constData());
}

// Reaches the private seams of the settings store and the logger: the seed suffix, the
// log root and the steps that a test drives one at a time.
#ifndef DATA_TEST_ACCESS_H
#define DATA_TEST_ACCESS_H

#include <QDateTime>
#include <QString>
#include <QTimer>

#include "qeldatalocal.h"
#include "qellogger.h"

struct QelDataLocalTestAccess {
    // Makes the settings key again from `secret` (stored as "key") and `suffix`.
    static void rekey(const QString &secret, const QString &suffix)
    {
        QelDataLocal::seedSuffix() = suffix;
        QelDataLocal::settings()->setValue(QStringLiteral("key"), secret);
        QelDataLocal::instance()->initSecretKey();
    }
    static void setSuffix(const QString &suffix) { QelDataLocal::seedSuffix() = suffix; }
    static void parseXml(const QString &path) { QelDataLocal::instance()->parseXML(path); }
    static void syncCdb() { QelDataLocal::instance()->_syncCdbWithSettings(); }
    static void initSecretKey() { QelDataLocal::instance()->initSecretKey(); }
};

struct QelLoggerTestAccess {
    static void setLogRoot(const QString &root) { QelLogger::logRoot() = root; }
    static qint64 msecsToNextMidnight(const QDateTime &now) { return QelLogger::msecsToNextMidnight(now); }
    static void midnightTick(QelLogger &logger, const QDateTime &now) { logger.midnightTick(now); }
    static void armMidnight(QelLogger &logger, const QDateTime &now) { logger.armMidnightTimer(now); }
    static const QTimer &midnightTimer(const QelLogger &logger) { return logger.m_midnightTimer; }
    static void setCurrentDay(QelLogger &logger, const QString &day) { logger.m_currentDay = day; }
    static QString currentLogName(const QelLogger &logger) { return logger.m_currentLogName; }
    static QString currentDay(const QelLogger &logger) { return logger.m_currentDay; }
    static int fileIndex(const QelLogger &logger) { return logger.m_fileIndex; }
    static void updateLogFilesInfo(QelLogger &logger) { logger.updateLogFilesInfo(); }
};

#endif // DATA_TEST_ACCESS_H

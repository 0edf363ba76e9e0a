#ifndef QELLOGGER_H
#define QELLOGGER_H

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "qel_common.h"

enum TypeLogCleaning {
    // Old files are removed by date only.
    TypeLogCleaningDate = 0,
    // Also numbered files when one grows too large, and service logs trimmed by size.
    TypeLogCleaningSize = 1,
};

// Routes every Qt log message into the SDK log writer and keeps one log file a day
// under the log folder, changing file at each local midnight and removing files
// older than two days.
class QelLogger : public QObject
{
    Q_OBJECT

public:
    QelLogger(QObject *parent, QString appType, unsigned int tagWidth, TypeLogCleaning type);
    ~QelLogger() override;

    // The logger created last; null before the first and after it is destroyed.
    static QelLogger *instance();
    static void deleteLogger();
    static void setLogLevel(qel_log_level level);
    static QString defaultLogPath(QString appName);
    static QString currentLogFileName(QString appName, QString appType);
    static QString currentLogFilePath(QString appName, QString appType);
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    void setPathToLog(QString path);
    void setLogFile(const QString &fileName);
    void startUpdateTimer();
    QString systemInfo();
    QString getCurrentDate();
    void updateCurrentLogName();
    void updateActualIndex();
    void clearOldLogs();
    void updateLogFiles();

private slots:
    void updateLogFilesInfo();
    void onMidnightTimer();

private:
    // Milliseconds from `now` to the next local midnight (at least 1).
    static qint64 msecsToNextMidnight(const QDateTime &now);
    void armMidnightTimer(const QDateTime &now);
    // A timer may fire a little early; only a tick on a new date changes the file.
    void midnightTick(const QDateTime &now);
    // Mode 1777 on the folder and every folder below it, never following a link.
    static void openUpLogFolder(const QString &path);
    // The folder below which the log folder is made.
    static QString &logRoot();

    friend struct QelLoggerTestAccess;

    QString m_pathToLog;
    QString m_currentLogName;
    QString m_appType;
    // Date ("dd-MM-yyyy") of the last change of file.
    QString m_currentDay;
    bool m_started = false;
    TypeLogCleaning m_cleaningType;
    QTimer *m_sizeTimer = nullptr;
    QString m_fileDate;
    int m_fileIndex = 0;
    const int m_checkInterval = 10000;
    const qint64 m_totalLimit = 524288000;
    const qint64 m_fileLimit = 52428800;
    const QRegularExpression m_indexPattern{QStringLiteral("\\((\\d+)\\)")};
    QTimer m_midnightTimer;
    QDate m_armedDate;

    static QelLogger *s_instance;
};

// Reads the lines added to a watched log file, for a live log view.
class QelLogHandler : public QObject
{
    Q_OBJECT

public:
    QelLogHandler(const QString &path, QObject *parent = nullptr);

    // Moves the reading position to the end; the file's size, or -1 when unreadable.
    qint64 moveCaretToEnd();

public slots:
    QStringList request();

signals:
    void logChanged();

private:
    QString m_path;
    QFileSystemWatcher m_watcher;
    qint64 m_caret = 0;
};

#endif // QELLOGGER_H

/*
 * Routes every Qt log message into the SDK logger and manages the files it writes in the product's
 * log folder. The constructor registers the single instance, installs the message handler, creates
 * and opens up the folder, starts the first file and arms a midnight timer. That timer, and in
 * size mode a periodic check, later switch files through updateCurrentLogName then setLogFile,
 * which reopens the SDK log and records the paths in QelDataLocal. Old files are deleted by age,
 * and in size mode service files by total size. QelLogHandler follows one file and hands out lines
 * appended since its last read.
 */
#include "qellogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qeldatalocal.h"

#ifndef OSTREL_LOG_ROOT
#define OSTREL_LOG_ROOT "/var/log"
#endif

namespace {
const char c_productName[] = "Ostrel";
const char c_productVersion[] = "7.7-66";
const mode_t c_logFolderMode = 01777;
// Deep enough for any real tree; bounds the descriptors held open by the walk.
const int c_maxFolderDepth = 16;
// Tag buffer size; a longer file name is truncated to fit.
const size_t c_tagSize = 128;

// Applies the folder mode to fd and recurses into each subfolder, opened by name relative to fd,
// down to c_maxFolderDepth levels; at the limit the folder still gets the mode but nothing below
// it. Folders that cannot be listed or opened are skipped silently.
void openUpFolderTree(int fd, int depth)
{
    ::fchmod(fd, c_logFolderMode);
    if (depth >= c_maxFolderDepth)
        return;
    // fdopendir takes over its descriptor and closedir closes it, so the listing runs on a
    // duplicate while fd stays open for openat and for the caller to close.
    const int listFd = ::dup(fd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // O_NOFOLLOW: a link planted in the shared folder is never followed.
        const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        openUpFolderTree(child, depth + 1);
        ::close(child);
    }
    ::closedir(dir);
}
} // namespace

QelLogger *QelLogger::s_instance = nullptr;

QString &QelLogger::logRoot()
{
    static QString s_root = QStringLiteral(OSTREL_LOG_ROOT);
    return s_root;
}

QelLogger::QelLogger(QObject *parent, QString appType, unsigned int tagWidth, TypeLogCleaning type)
    : QObject(parent),
      m_currentDay(getCurrentDate()),
      m_cleaningType(type)
{
    // Set first so that currentLogFileName, reached through updateCurrentLogName below, already
    // sees this logger's cleaning type.
    s_instance = this;
    if (m_cleaningType == TypeLogCleaningSize) {
        // Created without a parent and deleted in the destructor; it exists only in size mode,
        // which startUpdateTimer checks for.
        m_sizeTimer = new QTimer();
        connect(m_sizeTimer, &QTimer::timeout, this, &QelLogger::updateLogFilesInfo);
        m_sizeTimer->start(m_checkInterval);
    }
    qel_set_log_tag_width(tagWidth);
    // Installed before the messages below, so they already pass through writeMessage.
    qInstallMessageHandler(&QelLogger::messageHandler);
    m_appType = appType;
    qDebug().noquote()
        << QStringLiteral("App: %1 %2 ").arg(QLatin1String(c_productName), QLatin1String(c_productVersion)) + m_appType;
    qDebug().noquote() << systemInfo();
    setPathToLog(defaultLogPath(QLatin1String(c_productName)));

    QDir dir(m_pathToLog);
    if (!dir.exists()) {
        qDebug().noquote() << QStringLiteral("dir not exists");
        if (!dir.mkpath(QStringLiteral(".")))
            qDebug().noquote() << QStringLiteral("unable to create dir");
    }
    openUpLogFolder(m_pathToLog);

    // m_fileDate is the date of the open file for the size check; m_currentDay, set in the
    // initialiser list, serves the daily switch.
    m_fileDate = getCurrentDate();
    updateCurrentLogName();
    setLogFile(m_currentLogName);
    clearOldLogs();

    m_midnightTimer.setSingleShot(true);
    m_midnightTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_midnightTimer, &QTimer::timeout, this, &QelLogger::onMidnightTimer);
    armMidnightTimer(QDateTime::currentDateTime());
}

QelLogger::~QelLogger()
{
    delete m_sizeTimer;
    m_sizeTimer = nullptr;
    // Cleared only when it still points here, so a later logger keeps its registration.
    if (s_instance == this)
        s_instance = nullptr;
}

QelLogger *QelLogger::instance() { return s_instance; }

void QelLogger::deleteLogger()
{
    // The pointer is cleared before deleting, so the destructor's check finds nothing registered.
    QelLogger *logger = s_instance;
    s_instance = nullptr;
    delete logger;
}

void QelLogger::setLogLevel(qel_log_level level) { qel_log_level_set(level); }

QString QelLogger::defaultLogPath(QString appName)
{
    // Only the product's part is lower-cased: the root is a configured path as given.
    return logRoot() + QLatin1Char('/') + appName.toLower();
}

QString QelLogger::currentLogFileName(QString appName, QString appType)
{
    const QString date = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    QelLogger *logger = s_instance;
    if (logger && logger->m_cleaningType == TypeLogCleaningSize)
        return QStringLiteral("%1%2_%3(%4).log").arg(appName, appType, date).arg(logger->m_fileIndex);
    return QStringLiteral("%1%2_%3.log").arg(appName, appType, date);
}

QString QelLogger::currentLogFilePath(QString appName, QString appType)
{
    return QStringLiteral("%1/%2").arg(defaultLogPath(appName), currentLogFileName(appName, appType));
}

void QelLogger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    writeMessage(type, context, message);
}

void QelLogger::writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt critical maps to the SDK's error level; Qt fatal, or any other type, maps to its critical
    // level.
    qel_log_level level = QEL_LOG_CRITICAL;
    switch (type) {
    case QtDebugMsg:
        level = QEL_LOG_DEBUG;
        break;
    case QtInfoMsg:
        level = QEL_LOG_INFO;
        break;
    case QtWarningMsg:
        level = QEL_LOG_WARNING;
        break;
    case QtCriticalMsg:
        level = QEL_LOG_ERROR;
        break;
    default:
        level = QEL_LOG_CRITICAL;
        break;
    }

    char tag[c_tagSize] = {0};
    if (context.file && *context.file) {
        const char *slash = std::strrchr(context.file, '/');
        const char *base = slash ? slash + 1 : context.file;
        std::snprintf(tag, sizeof(tag), "%s", base);
        // Any '%' in the file name becomes '_', so the tag carries no percent sign.
        for (char *p = tag; *p; ++p) {
            if (*p == '%')
                *p = '_';
        }
        char *dot = std::strrchr(tag, '.');
        char *end = dot ? dot : tag + std::strlen(tag);
        // The line suffix is written where the extension began, in whatever room remains, and is
        // cut short rather than overflowing.
        const size_t room = sizeof(tag) - static_cast<size_t>(end - tag);
        std::snprintf(end, room, ":%d", context.line);
    }

    const QByteArray text = message.toUtf8();
    // The message goes in through "%s", so its text is never read as a format.
    _log_it(nullptr, 0, tag, level, "%s", text.constData());
    // Both streams are flushed after every message, so no output is held back in stdio buffers.
    std::fflush(stderr);
    std::fflush(stdout);
}

void QelLogger::setPathToLog(QString path)
{
    qDebug().noquote() << path;
    m_pathToLog = path;
}

void QelLogger::setLogFile(const QString &fileName)
{
    qDebug().noquote() << QStringLiteral("setLogFile: ") + fileName;
    // An open SDK log is closed before it is reopened on the new file.
    if (m_started)
        qel_common_deinit();
    const QString path = m_pathToLog + QLatin1Char('/') + fileName;
    const QByteArray pathBytes = path.toLocal8Bit();
    const QByteArray folderBytes = m_pathToLog.toLocal8Bit();
    qel_common_init(c_productName, pathBytes.constData(), folderBytes.constData());
    // QelDataLocal is told the folder and the full path of the file now in use.
    QelDataLocal::instance()->setLogsDir(m_pathToLog);
    QelDataLocal::instance()->setLogFilePath(path);
    m_started = true;
}

void QelLogger::startUpdateTimer()
{
    if (m_sizeTimer)
        m_sizeTimer->start(m_checkInterval);
}

QString QelLogger::systemInfo()
{
    return QStringLiteral("Kernel: ") + QSysInfo::kernelType() + QStringLiteral(" ") + QSysInfo::kernelVersion() +
           QStringLiteral(" Product: ") + QSysInfo::productType() + QStringLiteral(" Version: ") +
           QSysInfo::productVersion() + QStringLiteral(" (") + QSysInfo::prettyProductName() + QStringLiteral(") ") +
           QStringLiteral(" Cpu architecture build: ") + QSysInfo::buildCpuArchitecture() +
           QStringLiteral(" Current: ") + QSysInfo::currentCpuArchitecture() + QStringLiteral(" Machine host name: ") +
           QSysInfo::machineHostName();
}

QString QelLogger::getCurrentDate() { return QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")); }

void QelLogger::updateCurrentLogName()
{
    if (m_cleaningType == TypeLogCleaningSize)
        updateActualIndex();
    m_currentLogName = currentLogFileName(QLatin1String(c_productName), m_appType);
}

void QelLogger::updateActualIndex()
{
    if (m_pathToLog.isEmpty())
        return;
    const QString base = QStringLiteral("%1%2_%3").arg(QLatin1String(c_productName), m_appType, getCurrentDate());
    QDir dir(m_pathToLog);
    // Lists today's files of this app; each name matching m_indexPattern contributes the number
    // its first group captures, and the highest wins.
    const QStringList names = dir.entryList({QStringLiteral("*%1*").arg(base)}, QDir::Files | QDir::CaseSensitive);
    int index = 0;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = m_indexPattern.match(name);
        if (match.hasMatch())
            index = qMax(index, match.captured(1).toInt());
    }
    if (!names.isEmpty()) {
        const QString current = QStringLiteral("*%1(%2)*").arg(base).arg(index);
        const QFileInfoList files = dir.entryInfoList({current}, QDir::Files | QDir::CaseSensitive);
        // A new index starts only when the highest is full: with files (0), (1) and (2) the index
        // stays 2, unless file (2) has reached m_fileLimit, and then it becomes 3. With no files
        // today it is 0.
        if (!files.isEmpty() && files.last().size() >= m_fileLimit)
            ++index;
    }
    m_fileIndex = index;
}

void QelLogger::clearOldLogs()
{
    QDir dir(m_pathToLog);
    if (!dir.exists()) {
        qWarning().noquote() << QStringLiteral("The directory does not exist");
        return;
    }
    // Any file, whatever its name, last modified more than two days before now is removed;
    // subfolders are kept.
    const QDateTime cutOff = QDateTime::currentDateTime().addDays(-2);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            continue;
        if (entry.lastModified() < cutOff)
            dir.remove(entry.fileName());
    }
}

void QelLogger::updateLogFiles()
{
    // The whole date, not only the day of month: two dates a month apart share a day.
    const QString today = getCurrentDate();
    if (today == m_currentDay)
        return;
    m_currentDay = today;
    updateCurrentLogName();
    setLogFile(m_currentLogName);
    clearOldLogs();
}

void QelLogger::updateLogFilesInfo()
{
    if (m_pathToLog.isEmpty())
        return;
    QFileInfo current(m_pathToLog + QLatin1Char('/') + m_currentLogName);
    if (current.exists()) {
        const QString today = getCurrentDate();
        // A file larger than m_fileLimit, or dated before today, gets a new name, and the SDK log
        // is reopened on it.
        if (current.size() > m_fileLimit || today != m_fileDate) {
            qDebug().noquote() << QStringLiteral("Init new name log file. Current file size: ") +
                                      QString::number(current.size()) + QStringLiteral("  Last name: ") +
                                      m_currentLogName;
            updateCurrentLogName();
            setLogFile(m_currentLogName);
            m_fileDate = today;
        }
    }

    QDir dir(m_pathToLog);
    // Files with service in their name, sorted oldest first, since Time alone would put the newest
    // first.
    QFileInfoList services = dir.entryInfoList({QStringLiteral("*service*")}, QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &file : qAsConst(services))
        total += file.size();
    // The oldest files are deleted until the total is at most m_totalLimit; sizes are those read
    // when the folder was listed.
    while (total > m_totalLimit) {
        if (services.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Unexpected behavior");
            return;
        }
        const QFileInfo oldest = services.takeFirst();
        dir.remove(oldest.fileName());
        total -= oldest.size();
    }
}

qint64 QelLogger::msecsToNextMidnight(const QDateTime &now)
{
    // Where clocks jump over 00:00 the day begins at the first moment that exists; a
    // plain 00:00 would be invalid there and the timer would spin until the jump.
    const QDateTime midnight = now.date().addDays(1).startOfDay();
    // At least 1 ms, so the timer never starts with a zero or negative wait.
    return qMax<qint64>(1, now.msecsTo(midnight));
}

void QelLogger::armMidnightTimer(const QDateTime &now)
{
    // The date the wait was computed on, which midnightTick compares to see whether a day really
    // passed.
    m_armedDate = now.date();
    const qint64 wait = msecsToNextMidnight(now);
    // Capped at 25 hours (86,400,000 + 3,600,000 ms), which fits in the timer's int and covers a
    // day lengthened by a clock change.
    m_midnightTimer.start(static_cast<int>(qMin<qint64>(wait, 86400000LL + 3600000LL)));
}

void QelLogger::onMidnightTimer() { midnightTick(QDateTime::currentDateTime()); }

void QelLogger::midnightTick(const QDateTime &now)
{
    // A timer that fires early, still on the armed date, changes nothing and only rearms.
    if (now.date() != m_armedDate) {
        updateCurrentLogName();
        updateLogFiles();
    }
    // Recomputed from the wall clock each time, so a long or short day, a suspend or an
    // early timer never shifts the change of file away from midnight.
    armMidnightTimer(now);
}

void QelLogger::openUpLogFolder(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const int fd = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    openUpFolderTree(fd, 0);
    ::close(fd);
}

QelLogHandler::QelLogHandler(const QString &path, QObject *parent)
    : QObject(parent),
      m_path(path)
{
    qDebug().noquote() << QStringLiteral("QelLogHandler constructor: ") + m_path;
    m_watcher.addPath(m_path);
    // Starting at the current end, request() returns only lines written after construction.
    moveCaretToEnd();
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &) {
        // A file replaced on disk drops out of the watcher: watch the path again.
        if (!m_watcher.files().contains(m_path))
            m_watcher.addPath(m_path);
        emit logChanged();
    });
}

qint64 QelLogHandler::moveCaretToEnd()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << QStringLiteral("Failed to open file ") + m_path;
        return -1;
    }
    m_caret = file.size();
    return m_caret;
}

QStringList QelLogHandler::request()
{
    // Reads from the caret to the end, drops each line's trailing newline, decodes it as UTF-8 and
    // moves the caret past what was read. When the file cannot be opened or seeked the list is
    // empty and the caret stays.
    QStringList lines;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << QStringLiteral("Failed to open file ") + m_path;
        return lines;
    }
    if (!file.seek(m_caret))
        return lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        lines.append(QString::fromUtf8(line));
    }
    m_caret = file.pos();
    return lines;
}

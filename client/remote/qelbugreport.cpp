/*
 * Builds a bug-report zip in memory. It packs the service log and the GUI log, a data.json holding
 * the message, contact, key hash and system details, and the attachment when CheckFile accepts it.
 * Each log goes through readOwnLog and is left out when refused. Only a zip without errors
 * replaces m_zipData.
 */
#include "qelbugreport.h"

#include "qeldatalocal.h"
#include "qelzip.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QtDebug>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a log from the shared log folder, which other users can write to: the file is
// opened without following links and taken only when it is a regular file of this user.
bool readOwnLog(const QString &path, QByteArray &out)
{
    if (path.isEmpty())
        return false;
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link.
    // O_NONBLOCK keeps a FIFO at that path from blocking the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            qWarning() << "Bug-report: not packing" << path << "(a symbolic link)";
        return false;
    }
    struct stat st;
    // Checked on the open descriptor, so the file that is judged is the same file that is read,
    // even if the path is swapped in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        qWarning() << "Bug-report: not packing" << path << "(not a regular file of this user)";
        ::close(fd);
        return false;
    }
    QFile file;
    // Once the open succeeds, QFile owns the descriptor and closes it; only a failed open leaves
    // the closing to this code.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    out = file.readAll();
    // A read error rejects the log, even though out may already hold part of it.
    return file.error() == QFile::NoError;
}

} // namespace

QString QelBugReport::getSystemInfo()
{
    // One line of OS, CPU and host details, which becomes the "os" field of data.json.
    return QStringLiteral(" Kernel: ") + QSysInfo::kernelType() + QStringLiteral(" ") + QSysInfo::kernelVersion() +
           QStringLiteral(" Product: ") + QSysInfo::productType() + QStringLiteral(" Version: ") +
           QSysInfo::productVersion() + QStringLiteral(" (") + QSysInfo::prettyProductName() + QStringLiteral(") ") +
           QStringLiteral(" Cpu architecture build: ") + QSysInfo::buildCpuArchitecture() +
           QStringLiteral(" Current: ") + QSysInfo::currentCpuArchitecture() + QStringLiteral(" Machine host name: ") +
           QSysInfo::machineHostName();
}

bool QelBugReport::createZipDataBugReport(const QString &message, const QString &contactAddress,
                                          const QString &attachFile, const QString &pKeyHash)
{
    qDebug() << "QelBugReport::createZip";
    // CheckFile decides both whether the attachment is packed and what file_attached says.
    const bool attached = CheckFile(attachFile);
    qDebug() << "QelBugReport attachFile" << attachFile << (attached ? "true" : "false");

    QJsonObject description;
    description.insert(QStringLiteral("version_app"), QStringLiteral("Ostrel 7.7-66"));
    description.insert(QStringLiteral("os"), getSystemInfo());
    description.insert(QStringLiteral("message"), message);
    description.insert(QStringLiteral("contact_address"), contactAddress);
    description.insert(QStringLiteral("pKeyHash"), pKeyHash);
    description.insert(QStringLiteral("file_attached"), attached ? QStringLiteral("YES") : QStringLiteral("NO"));

    QByteArray archive;
    // The zip is written into this in-memory buffer, so the archive never touches the disk.
    QBuffer buffer(&archive);
    QelZip::PackZip zip(&buffer);
    const QString logPath = QelDataLocal::instance()->logFilePath();
    QString guiLogPath = logPath;
    // The GUI log path is the service log path with every "Service" replaced by "GUI".
    guiLogPath.replace(QStringLiteral("Service"), QStringLiteral("GUI"));
    // A log that is missing or refused is left out, and the report still succeeds.
    for (const QString &path : {logPath, guiLogPath}) {
        QByteArray log;
        if (readOwnLog(path, log))
            zip.addFile(QFileInfo(path).fileName(), log);
    }
    zip.addFile(QStringLiteral("data.json"), QJsonDocument(description).toJson(QJsonDocument::Indented));
    if (attached)
        zip.addFile(attachFile);
    zip.close();
    // Only a zip without errors replaces m_zipData; on failure the previous data stays.
    if (zip.status() != QelZip::NoError) {
        qWarning() << "Bug-report file not compress";
        return false;
    }
    m_zipData = archive;
    qDebug() << "Bug-report byte array size: " << m_zipData.size();
    return true;
}

/*
 * Works out the paths used for self-update and launches the update agent once a download has
 * finished. instance() creates the object on first use, and the constructor records it. The error
 * flag is cleared by startDownload and set by setDownloadError. startUpdate checks it together
 * with QelDownload's completion and file name, so the agent gets a package only after a finished
 * download into the exact path that downloadFileName gives.
 */
#include "qelupdateoperationlogic.h"

#include "qeldownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

#include <sys/stat.h>
#include <unistd.h>

QelUpdateOperationLogic *QelUpdateOperationLogic::s_instance = nullptr;

namespace {

// The per-user folder of update packages: made when missing, refused when it is a link or
// not the user's, and kept at mode 0700. An empty text when it cannot be had.
QString privateUpdateFolder()
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Ostrel/update");
    if (!QDir().mkpath(dir))
        return QString();
    // lstat reports a symbolic link in the folder's place as a link rather than following it, so
    // the S_ISDIR test refuses it. The owner is compared with the effective uid, and chmod runs
    // only when the earlier tests pass, since || stops at the first true operand.
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ::chmod(QFile::encodeName(dir).constData(), 0700) != 0) {
        qWarning() << "Update folder is not private to this user:" << dir;
        return QString();
    }
    return dir;
}

} // namespace

QelUpdateOperationLogic *QelUpdateOperationLogic::instance()
{
    if (!s_instance)
        new QelUpdateOperationLogic();
    return s_instance;
}

QelUpdateOperationLogic::QelUpdateOperationLogic() { s_instance = this; }

QString QelUpdateOperationLogic::downloadFileName()
{
    const QString dir = privateUpdateFolder();
    if (dir.isEmpty())
        return QString();
    // The result is the private folder followed by "Ostrel-update.deb". An empty result means the
    // folder could not be secured, which startUpdate treats as not ready.
    return dir + QDir::separator() +
           QStringLiteral("%1%2").arg(QStringLiteral("Ostrel"), QStringLiteral("-update.deb"));
}

QString QelUpdateOperationLogic::updateApp()
{
    return applicationDirPath() + QDir::separator() +
           QStringLiteral("%1%2").arg(QStringLiteral("Ostrel"), QStringLiteral("Update"));
}

QString QelUpdateOperationLogic::currentApplication()
{
    return applicationDirPath() + QDir::separator() + QStringLiteral("Ostrel");
}

QString QelUpdateOperationLogic::applicationDirPath() { return QCoreApplication::applicationDirPath(); }

QString QelUpdateOperationLogic::pathInsideMacOSPack(QString name)
{
    return QStringLiteral("/%1.app/Contents/MacOS").arg(name);
}

// The target is removed first because QFile::copy does not overwrite an existing file; when the
// copy then fails, the old target is already gone.
bool QelUpdateOperationLogic::fileCopy(QString from, QString to)
{
    if (QFile::exists(to))
        QFile::remove(to);
    return QFile::copy(from, to);
}

void QelUpdateOperationLogic::startUpdate()
{
    qInfo() << "Start update process";
    const QString package = downloadFileName();
    const QFileInfo info(package);
    QelDownload *download = QelDownload::instance();
    // Every condition must pass: the finished download must be exactly this path, and the path
    // itself must be a non-empty regular file rather than a symbolic link.
    if (package.isEmpty() || m_downloadError || !download->isComplete() || download->downloadFileName() != package ||
        info.isSymLink() || !info.isFile() || info.size() == 0) {
        qWarning() << "Update package is not ready, the update agent is not started:" << package;
        return;
    }
    const QString agent = updateApp();
    const QString application = currentApplication();
    // Arguments go as a list, so paths containing spaces reach the agent unsplit, and the detached
    // agent keeps running after this process ends.
    if (QProcess::startDetached(agent, {QStringLiteral("-p"), package, QStringLiteral("-a"), application}))
        qInfo() << "Start update agent application" << agent << package << application;
    else
        qWarning() << "Failed to start update agent application" << agent;
}

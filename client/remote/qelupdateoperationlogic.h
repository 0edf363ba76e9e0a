#ifndef QELUPDATEOPERATIONLOGIC_H
#define QELUPDATEOPERATIONLOGIC_H

#include <QObject>
#include <QString>

// Where the update package goes and how the update agent is started. The package lives
// in a folder private to the user (0700), never at a fixed path of a shared folder. The
// client does not verify packages (the update announcement carries no checksum): the
// agent is started only after a complete HTTP 200 download into that path.
class QelUpdateOperationLogic : public QObject
{
    Q_OBJECT

public:
    static QelUpdateOperationLogic *instance();

    bool isDownloadError() const { return m_downloadError; }
    void setDownloadError() { m_downloadError = true; }
    void startDownload() { m_downloadError = false; }

    // The package path; its folder is made private on each call.
    QString downloadFileName();
    QString updateApp();
    QString currentApplication();
    QString applicationDirPath();
    QString pathInsideMacOSPack(QString name);
    bool fileCopy(QString from, QString to);

    // Starts the update agent detached with "-p <package> -a <application>"; refuses when
    // the download failed, is incomplete, or the package is not a regular, non-empty file.
    void startUpdate();

private:
    QelUpdateOperationLogic();

    static QelUpdateOperationLogic *s_instance;
    bool m_downloadError = false;
};

#endif // QELUPDATEOPERATIONLOGIC_H

#ifndef QELCMDUPDATEOPERATION_H
#define QELCMDUPDATEOPERATION_H

#include "qelcmdclientabstract.h"

// "update operation": the service downloads an update package and starts the
// update; it reports the download's progress.
class QelCmdUpdateOperation : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdUpdateOperation(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

public slots:
    void setDownloadUrl(QString url) { m_downloadUrl = url; }
    void setDownloadPack(QString pack) { m_downloadPack = pack; }
    // Downloads from the stored URL into the stored pack name.
    void startDownload();
    void startDownloadUrl(QString url, QString path);
    void startUpadte();

signals:
    void downloadProgress(qint64 load, qint64 total);
    void downloadError(QString message);

private:
    QString m_downloadUrl;
    QString m_downloadPack;
};

#endif // QELCMDUPDATEOPERATION_H

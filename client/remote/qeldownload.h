#ifndef QELDOWNLOAD_H
#define QELDOWNLOAD_H

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

// Downloads one file at a time over HTTP into a target file, which it creates new (an
// existing one is removed first). Redirects are followed only to equally safe schemes;
// a download counts as complete only when it ended without error with HTTP status 200.
class QelDownload : public QObject
{
    Q_OBJECT

public:
    static QelDownload *instance();

    const QString &downloadFileName() const { return m_pack; }
    // Whether the last download ended complete with HTTP 200 in downloadFileName().
    bool isComplete() const { return m_complete; }

public slots:
    void startDownload(const QString &url, const QString &pack);

signals:
    void downloadProgress(qint64 load, qint64 total);
    void downloadError(int code, QString error);
    void fileSaved(QString path);

private:
    QelDownload();

    void request();
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QString m_url;
    QString m_pack;
    bool m_downloading = false;
    bool m_complete = false;
};

#endif // QELDOWNLOAD_H

/*
 * Downloads one URL at a time into a freshly created file. startDownload() records the URL and the
 * path, and request() recreates the file and starts the GET. onReadyRead() appends each chunk as
 * it arrives. onFinished() writes the rest, closes the file, and then either emits downloadError()
 * or marks the download complete.
 */
#include "qeldownload.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QtDebug>

QelDownload *QelDownload::instance()
{
    static QelDownload *s_instance = new QelDownload();
    return s_instance;
}

QelDownload::QelDownload()
    : m_manager(new QNetworkAccessManager())
{
}

void QelDownload::startDownload(const QString &url, const QString &pack)
{
    // A call made while a download runs is dropped; its URL and path are not kept.
    if (m_downloading)
        return;
    m_url = url;
    m_pack = pack;
    request();
}

void QelDownload::request()
{
    // Cleared first, so a failed or still running download never reads as complete.
    m_complete = false;
    if (m_pack.isEmpty()) {
        qWarning() << "Upload file name not set";
        return;
    }
    // The target is made anew, never opened through something left at its path.
    if (QFileInfo::exists(m_pack) || QFileInfo(m_pack).isSymLink())
        QFile::remove(m_pack);
    m_file.setFileName(m_pack);
    // NewOnly fails if anything is still at the path, so the file is never opened through a
    // leftover.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qWarning() << "Download target cannot be created:" << m_pack << m_file.errorString();
        emit downloadError(QNetworkReply::UnknownContentError, tr("Download ended with an error"));
        return;
    }
    m_downloading = true;
    QNetworkRequest request{QUrl(m_url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &QelDownload::onFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &QelDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &QelDownload::downloadProgress);
    qInfo() << "Download started" << m_url << "to" << m_pack;
}

void QelDownload::onReadyRead()
{
    if (m_reply && m_reply->bytesAvailable() > 0) {
        m_file.write(m_reply->readAll());
        m_file.flush();
    }
}

void QelDownload::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Drains data that arrived after the last readyRead, before the file is closed.
    onReadyRead();
    const bool written = m_file.error() == QFile::NoError;
    m_file.close();
    QNetworkReply::NetworkError error = reply->error();
    qWarning() << "Download finished" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    m_downloading = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A transfer with no network error still fails on any status other than 200, or on a write
    // error; both are reported as UnknownContentError.
    if (error == QNetworkReply::NoError && (status != 200 || !written)) {
        qWarning() << "Download ended with HTTP status" << status << (written ? "" : "and a write error");
        error = QNetworkReply::UnknownContentError;
    }
    reply->deleteLater();
    m_reply = nullptr;
    if (error != QNetworkReply::NoError) {
        emit downloadError(error, tr("Download ended with an error"));
        return;
    }
    m_complete = true;
}

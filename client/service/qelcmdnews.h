#ifndef QELCMDNEWS_H
#define QELCMDNEWS_H

#include <QList>
#include <QMap>

#include "qelcmdclientabstract.h"

// "get news": update announcements for this platform and ticker messages.
class QelCmdNews : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdNews(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    void sendingGetNewsRequest();

signals:
    // Each announcement holds "type", "message", "version" and "url".
    void sigGotUpdateNews(QList<QMap<QString, QString>> a_updates);
    void sigGotTickerNews(const QString &message, const QString &url);
};

#endif // QELCMDNEWS_H

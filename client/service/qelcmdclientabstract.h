#ifndef QELCMDCLIENTABSTRACT_H
#define QELCMDCLIENTABSTRACT_H

#include "qelcmdabstract.h"

// Base of the commands the client sends (parameters under "params"). An incoming body
// with an "error" member goes to handleError, any other body to handleResult.
class QelCmdClientAbstract : public QelCmdAbstract
{
    Q_OBJECT
public:
    explicit QelCmdClientAbstract(QelJsonCmdType a_cmd, QObject *a_parent = nullptr);

    void handle(const QJsonObject *a_params) override;
    void sendCmd(const QJsonObject *a_params = nullptr) override;
    virtual void handleResult(const QJsonObject &a_result) = 0;
    virtual void handleError(int a_code, const QString &a_message) = 0;

protected:
    // The failed reply's body, set only while handleError runs, so a handler can read
    // its other members; null otherwise.
    const QJsonObject *m_currentParams = nullptr;
};

#endif // QELCMDCLIENTABSTRACT_H

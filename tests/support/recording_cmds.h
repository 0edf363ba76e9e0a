/*
 * Test doubles for the command dispatcher: each overrides a result, error or handle hook and
 * appends what it receives to public lists in call order, for the test to read afterwards.
 */
#ifndef RECORDING_CMDS_H
#define RECORDING_CMDS_H

#include <QJsonObject>
#include <QList>
#include <QPair>

#include "qelcmdclientabstract.h"
#include "qelcmdserviceabstract.h"

// Command objects for tests that record what the dispatcher hands them.
class RecordingClientCmd : public QelCmdClientAbstract
{
public:
    using QelCmdClientAbstract::QelCmdClientAbstract;
    void handleResult(const QJsonObject &a_result) override { results.append(a_result); }
    void handleError(int a_code, const QString &a_message) override
    {
        errors.append({a_code, a_message});
        // Only the last error's params are kept, empty when none were set.
        bodySeenInError = m_currentParams ? *m_currentParams : QJsonObject();
    }
    QList<QJsonObject> results;
    QList<QPair<int, QString>> errors;
    QJsonObject bodySeenInError;
};

class RecordingServiceCmd : public QelCmdServiceAbstract
{
public:
    using QelCmdServiceAbstract::QelCmdServiceAbstract;
    // Null params are recorded as an empty object.
    void handle(const QJsonObject *a_params) override { bodies.append(a_params ? *a_params : QJsonObject()); }
    QList<QJsonObject> bodies;
};

#endif // RECORDING_CMDS_H

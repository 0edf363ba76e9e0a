/*
 * Reads or sets the CDB server list. Both paths end in applyList(), which splits the comma-joined
 * text into the shared local data and emits sigCdbList(). A get sends value 0 with an empty list.
 * A set sends value 1 with the list and applies it without waiting for a reply. Replies from the
 * service are accepted only with value 0.
 */
#include "qelcmdcdbctl.h"

#include <QDebug>

#include "qelcdbserver.h"
#include "qeldatalocal.h"
#include "qeljsonparams.h"

namespace {
const QString s_cdb = QelJsonParams::toString(QelJsonParams::Cdb);
const QString s_value = QelJsonParams::toString(QelJsonParams::Value);
} // namespace

QelCmdCdbCtl::QelCmdCdbCtl(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::CdbList, a_parent)
{
}

void QelCmdCdbCtl::sendCmdGetList()
{
    const QJsonObject params{{s_cdb, QString()}, {s_value, 0}};
    sendCmd(&params);
}

void QelCmdCdbCtl::sendCmdSetList(const QString &list)
{
    const QJsonObject params{{s_cdb, list}, {s_value, 1}};
    sendCmd(&params);
    applyList(list);
}

void QelCmdCdbCtl::handleResult(const QJsonObject &a_result)
{
    if (!a_result.contains(s_cdb) || !a_result.contains(s_value)) {
        qWarning() << a_result;
        return;
    }
    if (a_result.value(s_value).toInt() != 0) {
        qWarning() << "Service should not send SET value." << a_result;
        return;
    }
    applyList(a_result.value(s_cdb).toString());
}

void QelCmdCdbCtl::applyList(const QString &a_list)
{
    // Empty pieces are kept: "a:1,,b:2" splits into three pieces, and an empty list into one empty
    // piece.
    QelDataLocal::instance()->updateCdbList(QelCdbServerList::toServers(a_list.split(',', Qt::KeepEmptyParts)));
    emit sigCdbList();
}

void QelCmdCdbCtl::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}

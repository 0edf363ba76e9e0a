/*
 * Client side of the "get user data" command. A result carries either "country_iso", which is
 * emitted through sigCoutryISOReceived, or "user", "password" and "address" together, which are
 * emitted through sigUserData when none is empty. Any other result is only logged, with its
 * password masked.
 */
#include "qelcmduserdata.h"

#include <QDebug>

#include "qeljsonparams.h"

namespace {
const QString s_user = QelJsonParams::toString(QelJsonParams::User);
const QString s_password = QelJsonParams::toString(QelJsonParams::Password);
const QString s_address = QelJsonParams::toString(QelJsonParams::Address);
const QString s_countryIso = QStringLiteral("country_iso");
} // namespace

QelCmdUserData::QelCmdUserData(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::GetUserData, a_parent)
{
}

void QelCmdUserData::handleResult(const QJsonObject &a_result)
{
    // The country code takes precedence: a result holding both it and login data emits only the
    // code.
    if (a_result.contains(s_countryIso)) {
        const QString code = a_result.value(s_countryIso).toString();
        qDebug() << "country_iso " << code;
        emit sigCoutryISOReceived(code);
        return;
    }
    if (a_result.contains(s_user) && a_result.contains(s_password) && a_result.contains(s_address)) {
        const QString user = a_result.value(s_user).toString();
        const QString password = a_result.value(s_password).toString();
        const QString address = a_result.value(s_address).toString();
        // Members that are present but empty, or non-string and so read as empty, give a warning
        // and no signal.
        if (!user.isEmpty() && !password.isEmpty() && !address.isEmpty())
            emit sigUserData(user, password, address);
        else
            qWarning() << "Something wrong can't parse user data";
        return;
    }
    // The log ends up in bug reports: never write the password itself.
    QJsonObject shown = a_result;
    // Replaced only when present, so the insert never adds a password member to the logged copy.
    if (shown.contains(s_password))
        shown.insert(s_password, QStringLiteral("***"));
    qWarning() << shown;
}

void QelCmdUserData::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}

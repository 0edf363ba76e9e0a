#include "qeldatalocal.h"

#include <QDebug>

#include "qelbugreportdata.h"
#include "qelbugreporthistory.h"

QelDataLocal *QelDataLocal::instance()
{
    static QelDataLocal s_instance;
    return &s_instance;
}

QelDataLocal::QelDataLocal()
    : QObject(nullptr)
{
    m_bugReportHistory = new QelBugReportHistory(this);
    qDebug() << "[DL] QelDataLocal Constructor";
}

QelDataLocal::~QelDataLocal() = default;

QSettings *QelDataLocal::settings()
{
    static QSettings s_settings;
    return &s_settings;
}

QVariant QelDataLocal::getSetting(const QString &key)
{
    return settings()->value(key);
}

void QelDataLocal::saveSetting(const QString &key, const QVariant &value)
{
    settings()->setValue(key, value);
    settings()->sync();
}

void QelDataLocal::removeSetting(const QString &key)
{
    settings()->remove(key);
}

QelBugReportData *QelDataLocal::bugReportData()
{
    return QelBugReportData::instance();
}

Authorization QelDataLocal::authorizationType()
{
    return getSetting(SETTING_AUTHORIZATION).toString() == QLatin1String("certificate")
        ? Authorization::certificate
        : Authorization::account;
}

void QelDataLocal::saveEncryptedSetting(const QString &key, const QByteArray &data)
{
    Q_UNUSED(key)
    Q_UNUSED(data)
}

void QelDataLocal::saveEncryptedSetting(const QString &key, const QVariant &value)
{
    saveEncryptedSetting(key, value.toByteArray());
}

bool QelDataLocal::loadEncryptedSettingString(const QString &key, QByteArray &out)
{
    const QVariant v = getSetting(key);
    if (!v.isValid() || !v.canConvert<QByteArray>())
        return false;
    out.clear();
    return true;
}

QVariant QelDataLocal::getEncryptedSetting(const QString &key)
{
    QByteArray bytes;
    loadEncryptedSettingString(key, bytes);
    return QString::fromUtf8(bytes.constData());
}

void QelDataLocal::setAuthorizationType(Authorization type)
{
    QString text;
    if (type == Authorization::account)
        text = QStringLiteral("account");
    else if (type == Authorization::certificate)
        text = QStringLiteral("certificate");
    saveSetting(SETTING_AUTHORIZATION, text);
}

void QelDataLocal::updateCdbList(const QelCdbServerList &list)
{
    m_cdbServerList = list;
    m_currentCdbIndex = m_cdbServerList.isEmpty() ? -1 : 0;
}

QelCdbServer QelDataLocal::currentCdbServer() const
{
    if (m_currentCdbIndex < 0 || m_currentCdbIndex >= m_cdbServerList.size())
        return QelCdbServer();
    return m_cdbServerList.at(m_currentCdbIndex);
}

void QelDataLocal::setLogin(const QString &login)
{
    if (m_login == login)
        return;
    m_login = login;
    emit loginChanged(m_login);
}

void QelDataLocal::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged(m_password);
}

void QelDataLocal::saveAuthorizationData()
{
    saveEncryptedSetting(TEXT_LOGIN, QVariant(m_login));
    saveEncryptedSetting(TEXT_PASSWORD, QVariant(m_password));
}

void QelDataLocal::parseXML(const QString &path)
{
    Q_UNUSED(path)
}

void QelDataLocal::initSecretKey()
{
}

QString QelDataLocal::getRandomString(int count)
{
    Q_UNUSED(count)
    return QString();
}

void QelDataLocal::loadAuthorizationDatas()
{
    setLogin(getEncryptedSetting(TEXT_LOGIN).toString());
    setPassword(getEncryptedSetting(TEXT_PASSWORD).toString());
}

void QelDataLocal::_syncCdbWithSettings()
{
}

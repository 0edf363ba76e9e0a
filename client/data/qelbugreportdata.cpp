/*
 * Holds the bug-report form's e-mail, message and last report number as one process-wide instance.
 * The values are loaded from the encrypted settings on first use and saved again on saveDatas or
 * on destruction. Each setter emits its change signal only for a changed value, except that an
 * empty report number is always announced.
 */
#include "qelbugreportdata.h"

#include "qeldatalocal.h"

QelBugReportData *QelBugReportData::instance()
{
    static QelBugReportData s_instance;
    return &s_instance;
}

QelBugReportData::QelBugReportData()
    : QObject(nullptr)
{
    // Loading goes through the setters, so the fields and their change signals follow the same
    // path as later edits.
    loadDatas();
}

QelBugReportData::~QelBugReportData() { saveDatas(); }

QString QelBugReportData::defaultEmail() const
{
    // Reads the stored login directly from the settings store, not from the form's own e-mail.
    return QelDataLocal::instance()->getEncryptedSetting(TEXT_LOGIN).toString();
}

void QelBugReportData::setEmail(const QString &a_email)
{
    if (m_email == a_email)
        return;
    m_email = a_email;
    emit emailChanged(m_email);
}

void QelBugReportData::setMessage(const QString &a_message)
{
    if (m_message == a_message)
        return;
    m_message = a_message;
    emit messageChanged(m_message);
}

void QelBugReportData::setLastSentNumber(const QString &a_lastSent)
{
    // An empty value passes this check even when unchanged, so setLastSentNumber() with no
    // argument always emits.
    if (m_lastSentNumber == a_lastSent && !a_lastSent.isEmpty())
        return;
    m_lastSentNumber = a_lastSent;
    emit lastSentNumberChanged(m_lastSentNumber);
}

void QelBugReportData::saveDatas() const
{
    QelDataLocal *store = QelDataLocal::instance();
    // Each value goes through the store's encryption. If encryption yields nothing, the store
    // keeps its previous value for that key.
    store->saveEncryptedSetting(m_keyEmail, QVariant(m_email));
    store->saveEncryptedSetting(m_keyMessage, QVariant(m_message));
    store->saveEncryptedSetting(m_keyLastSentNumber, QVariant(m_lastSentNumber));
}

void QelBugReportData::loadDatas()
{
    QelDataLocal *store = QelDataLocal::instance();
    setEmail(store->getEncryptedSetting(m_keyEmail).toString());
    setMessage(store->getEncryptedSetting(m_keyMessage).toString());
    setLastSentNumber(store->getEncryptedSetting(m_keyLastSentNumber).toString());
}

#ifndef QELBUGREPORTDATA_H
#define QELBUGREPORTDATA_H

#include <QObject>
#include <QString>

// What the user typed into the bug-report form and the number of the last report
// sent; kept encrypted in the settings store across runs.
class QelBugReportData : public QObject
{
    Q_OBJECT

public:
    static QelBugReportData *instance();
    // Saves the values, so they survive the end of the process.
    ~QelBugReportData() override;

    QString email() const { return m_email; }
    QString message() const { return m_message; }
    QString lastSentNumber() const { return m_lastSentNumber; }
    // The stored login, offered as the e-mail.
    QString defaultEmail() const;

    void loadDatas();

public slots:
    void setEmail(const QString &a_email);
    void setMessage(const QString &a_message);
    // An empty number always announces itself, so a caller can clear and be heard.
    void setLastSentNumber(const QString &a_lastSent = QString());
    void saveDatas() const;

signals:
    void emailChanged(const QString &a_email);
    void messageChanged(const QString &a_message);
    void lastSentNumberChanged(const QString &a_lastSent);

private:
    QelBugReportData();
    Q_DISABLE_COPY(QelBugReportData)

    QString m_email;
    QString m_message;
    QString m_lastSentNumber;
    const QString m_keyEmail = QStringLiteral("email");
    const QString m_keyMessage = QStringLiteral("message");
    const QString m_keyLastSentNumber = QStringLiteral("lastSentNumber");
};

#endif // QELBUGREPORTDATA_H

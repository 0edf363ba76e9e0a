#ifndef QELBUGREPORT_H
#define QELBUGREPORT_H

#include <QByteArray>
#include <QString>

// Builds a bug report for upload: a ZIP archive, kept in memory, of the client's log of
// the day, the graphical client's log, a description "data.json" and an optional
// attachment. The archive is built in memory; no file is written.
class QelBugReport
{
public:
    QelBugReport() = default;

    // One line describing the machine.
    QString getSystemInfo();
    // Builds the archive; true when it was made, and then zipData() holds it. On false
    // zipData() keeps what an earlier build made.
    bool createZipDataBugReport(const QString &message, const QString &contactAddress, const QString &attachFile,
                                const QString &pKeyHash);
    const QByteArray &zipData() const { return m_zipData; }

private:
    QByteArray m_zipData;
};

#endif // QELBUGREPORT_H

#ifndef QELDATALOCAL_H
#define QELDATALOCAL_H

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "qelcdbserver.h"
#include "qelsettingkeys.h"

class QelKey;
class QelBugReportData;
class QelBugReportHistory;

// Login method of the user, stored as the text "account", "certificate" or "".
enum class Authorization { account = 0, certificate = 2, none = 3 };

// The client's local state, one instance per process: the per-user settings store
// with plain and encrypted values, login and password in memory, the CDB server list,
// the texts of the built-in data and the paths of the current log.
//
// Encrypted values are obfuscated against a copied settings file, not protected from
// local users: the key material lives in the same file and in the installation.
class QelDataLocal : public QObject
{
    Q_OBJECT

public:
    static QelDataLocal *instance();
    ~QelDataLocal() override;

    // The one settings object of the process, created on first use. The organisation
    // and application names must be set before, since they name the file.
    static QSettings *settings();
    // The stored value; an invalid variant when the key is absent.
    static QVariant getSetting(const QString &key);
    // Stores the value and writes the store to disk at once.
    static void saveSetting(const QString &key, const QVariant &value);
    static void removeSetting(const QString &key);
    static QelBugReportData *bugReportData();
    static Authorization authorizationType();

    // Encrypts with the settings key and stores the ciphertext. A failed encryption
    // (too long, or no key) keeps what was stored before and logs a warning.
    void saveEncryptedSetting(const QString &key, const QByteArray &data);
    void saveEncryptedSetting(const QString &key, const QVariant &value);
    // False, `out` untouched, when the key is absent or not bytes. Otherwise true with
    // the decrypted bytes, which are empty when decryption failed.
    bool loadEncryptedSettingString(const QString &key, QByteArray &out);
    // The decrypted bytes up to the first zero byte as UTF-8 text; empty when unreadable.
    QVariant getEncryptedSetting(const QString &key);

    template <typename T>
    void saveToSettings(const QString &key, const T &value)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        saveEncryptedSetting(key, bytes);
    }

    template <typename T>
    bool loadFromSettings(const QString &key, T &value)
    {
        QByteArray bytes;
        if (!loadEncryptedSettingString(key, bytes))
            return false;
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        T read{};
        stream >> read;
        value = read;
        return true;
    }

    QString login() const { return m_login; }
    QString password() const { return m_password; }

    void setAuthorizationType(Authorization type);
    QelBugReportHistory *bugReportHistory() const { return m_bugReportHistory; }

    // Replaces the CDB list (in memory only) and makes its first entry current.
    void updateCdbList(const QelCdbServerList &list);
    QelCdbServerList cdbServerList() const { return m_cdbServerList; }
    // The CDB server in use; an empty entry (hasCurrentCdbServer() false) when none.
    QelCdbServer currentCdbServer() const;
    bool hasCurrentCdbServer() const { return m_currentCdbIndex >= 0; }

    QString pubAddress() const { return m_pubAddress; }
    QString networkDefault() const { return m_networkDefault; }
    QString siteUrl() const { return m_siteUrl; }
    QString title() const { return m_title; }
    QString minDashboardVersion() const { return m_minDashboardVersion; }
    QString minNodeVersion() const { return m_minNodeVersion; }

    QString externalIp() const { return m_externalIp; }
    void setExternalIp(const QString &address) { m_externalIp = address; }

    // Country ISO code found by the GeoIP lookup; held in memory, never stored.
    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString &code) { m_countryCode = code; }

    QString logFilePath() const { return m_logFilePath; }
    QString logsDir() const { return m_logsDir; }
    void setLogFilePath(const QString &path) { m_logFilePath = path; }
    void setLogsDir(const QString &path) { m_logsDir = path; }

public slots:
    void setLogin(const QString &login);
    void setPassword(const QString &password);
    void saveAuthorizationData();

signals:
    void loginChanged(const QString &login);
    void passwordChanged(const QString &password);

private:
    QelDataLocal();
    Q_DISABLE_COPY(QelDataLocal)

    void parseXML(const QString &path);
    void initSecretKey();
    static QString getRandomString(int count);
    void loadAuthorizationDatas();
    void _syncCdbWithSettings();

    // The installation's seed suffix; its first use warns once when none is configured.
    static QString &seedSuffix();
    // Keeps the settings file private to its user: 0600, its folder 0700.
    static void restrictFileModes(const QString &fileName);
    // Logs once when the settings object reports a failed read or write.
    static void checkStatus();

    friend struct QelDataLocalTestAccess;

    int m_currentCdbIndex = -1;
    QelCdbServerList m_cdbServerList;
    QString m_pubAddress;
    QString m_networkDefault;
    QString m_siteUrl;
    QString m_externalIp;
    QString m_countryCode;
    QString m_login;
    QString m_password;
    QString m_title;
    QString m_logFilePath;
    QString m_logsDir;
    QString m_minDashboardVersion;
    QString m_minNodeVersion;
    QelKey *m_secretKey = nullptr;
    QelBugReportHistory *m_bugReportHistory = nullptr;
};

#endif // QELDATALOCAL_H

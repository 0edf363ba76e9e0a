/*
 * Provides the process-wide local data store. On first use it reads the built-in data resource
 * (servers, CDB hosts, pub address and texts), creates or loads the settings key, then loads the
 * stored login, password and CDB list. Plain settings go through one QSettings object whose file
 * and folder are kept owner-only. Encrypted settings pass through a QelKey built from the stored
 * random key plus a configured suffix. Each write syncs at once and reports the first failed
 * status, and reads of encrypted text stop at the first NUL byte.
 */
#include "qeldatalocal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <netdb.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>

#include "qel_common.h"
#include "qel_net.h"
#include "qelbugreportdata.h"
#include "qelbugreporthistory.h"
#include "qelkey.h"
#include "qelserverinfo.h"
#include "qelserverlist.h"

#ifndef OSTREL_SETTINGS_SEED_SUFFIX
#define OSTREL_SETTINGS_SEED_SUFFIX ""
#endif

namespace {
const QString c_settingSecretKey = QStringLiteral("key");
// With 62 symbols, a 40-character key.
const int c_secretKeyLength = 40;
const char c_keyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int c_defaultCdbPort = 80;

// Resolves "host[:port]" of the built-in data to a numeric address. False when the
// text does not parse, does not resolve or has no numeric form.
bool resolveBuiltInAddress(const QString &text, QString &address, uint16_t &port)
{
    const QByteArray latin = text.toLatin1();
    char host[QEL_NET_HOST_MAX + 1];
    std::memset(host, 0, sizeof(host));
    // The port starts at 0 so the caller can put its default in place when the text gives none.
    port = 0;
    if (qel_net_parse_config_address(latin.constData(), host, &port, nullptr, nullptr) <= 0)
        return false;
    unsigned char storage[QEL_NET_ADDR_STORAGE];
    std::memset(storage, 0, sizeof(storage));
    const int length = qel_net_resolve_host(host, qel_itoa(port), false, storage, nullptr);
    // A length of 0 or less means the host did not resolve, and the entry is not added.
    if (length <= 0)
        return false;
    char numericHost[1025];
    char numericService[32];
    // NI_NUMERICHOST turns the resolved socket address back into numeric text, so the stored
    // address needs no later lookup. The port kept is the parsed one, not numericService.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(storage), static_cast<socklen_t>(length), numericHost,
                    sizeof(numericHost), numericService, sizeof(numericService), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    address = QString::fromLatin1(numericHost);
    return true;
}

QelServerInfo readBuiltInServer(QXmlStreamReader &xml)
{
    QelServerInfo server;
    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            server.setName(xml.readElementText());
        } else if (name == QLatin1String("address")) {
            server.setAddress(xml.readElementText());
        } else if (name == QLatin1String("port")) {
            bool ok = false;
            const int port = xml.readElementText().toInt(&ok, 10);
            if (!ok)
                throw std::runtime_error("Can't cast port to int from XML file");
            // Only the low 16 bits are kept: for example, 70000 becomes 70000 - 65536 = 4464.
            server.setPort(static_cast<quint16>(port & 0xFFFF));
        } else if (name == QLatin1String("location")) {
            server.setLocation(xml.readElementText());
        } else if (name == QLatin1String("state")) {
            server.setOnline(xml.readElementText());
        } else {
            qWarning().noquote() << QStringLiteral("[DL] Inside tag 'server': Unknown tag ") + name.toString();
            // An unknown child is skipped whole, so its nested elements cannot end this loop
            // early.
            xml.skipCurrentElement();
        }
    }
    return server;
}
} // namespace

QelDataLocal *QelDataLocal::instance()
{
    // Built on the first call. Every caller, including the bug-report classes, shares this one
    // object.
    static QelDataLocal s_instance;
    return &s_instance;
}

QelDataLocal::QelDataLocal()
    : QObject(nullptr)
{
    m_bugReportHistory = new QelBugReportHistory(this);
    qDebug().noquote() << QStringLiteral("[DL] QelDataLocal Constructor");
    parseXML(QStringLiteral(":/data.xml"));
    // The key must exist before the login and password are read: without it every encrypted value
    // reads as empty text.
    initSecretKey();
    loadAuthorizationDatas();
    // A stored CDB list replaces the one just read from the built-in data.
    _syncCdbWithSettings();
}

QelDataLocal::~QelDataLocal()
{
    delete m_secretKey;
    m_secretKey = nullptr;
}

QString &QelDataLocal::seedSuffix()
{
    // Computed once on first use, so the warning is logged at most once per process.
    static QString s_suffix = [] {
        const QString configured = QStringLiteral(OSTREL_SETTINGS_SEED_SUFFIX);
        if (configured.isEmpty())
            qWarning() << "No seed suffix configured for the encrypted settings;"
                          " values written by another edition cannot be read";
        return configured;
    }();
    return s_suffix;
}

QSettings *QelDataLocal::settings()
{
    // One QSettings object for the whole process, set up on the first call.
    static QSettings *s_settings = [] {
        static QSettings settings;
        if (settings.status() == QSettings::FormatError)
            qWarning() << "Settings file" << settings.fileName() << "is malformed; unreadable lines are dropped";
        // Made private before anything is written: later writes replace the file and
        // keep its mode, so the "key" never lands in a file others may read.
        const QString folder = QFileInfo(settings.fileName()).absolutePath();
        if (QDir().mkpath(folder)) {
            // O_EXCL creates the file with mode 0600 only when it does not exist yet. An existing
            // file is left as it is here and tightened by restrictFileModes.
            const int fd = ::open(QFile::encodeName(settings.fileName()).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        restrictFileModes(settings.fileName());
        return &settings;
    }();
    return s_settings;
}

void QelDataLocal::restrictFileModes(const QString &fileName)
{
    const QByteArray file = QFile::encodeName(fileName);
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    struct stat info;
    // Only a regular file and a directory are changed. The 07777 mask includes the setuid, setgid
    // and sticky bits, so 0644 becomes 0600 and a 0755 folder becomes 0700.
    if (::stat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600)
        ::chmod(file.constData(), 0600);
    if (::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 07777) != 0700)
        ::chmod(folder.constData(), 0700);
}

void QelDataLocal::checkStatus()
{
    static bool s_reported = false;
    // Only the first non-NoError status is logged; later failures stay silent for the rest of the
    // process.
    if (s_reported || settings()->status() == QSettings::NoError)
        return;
    s_reported = true;
    qWarning() << "Settings file" << settings()->fileName() << "could not be written or read, status"
               << settings()->status();
}

QVariant QelDataLocal::getSetting(const QString &key) { return settings()->value(key); }

void QelDataLocal::saveSetting(const QString &key, const QVariant &value)
{
    settings()->setValue(key, value);
    // The sync writes each value to disk at once, so the following status check covers this write.
    // The modes are then checked again for the rewritten file.
    settings()->sync();
    checkStatus();
    restrictFileModes(settings()->fileName());
}

// No sync here: the removal reaches the file at QSettings' next sync.
void QelDataLocal::removeSetting(const QString &key) { settings()->remove(key); }

QelBugReportData *QelDataLocal::bugReportData() { return QelBugReportData::instance(); }

Authorization QelDataLocal::authorizationType()
{
    // Any value other than "certificate", a missing one included, counts as account.
    return getSetting(SETTING_AUTHORIZATION).toString() == QLatin1String("certificate") ? Authorization::certificate
                                                                                        : Authorization::account;
}

void QelDataLocal::saveEncryptedSetting(const QString &key, const QByteArray &data)
{
    // Without a key nothing is written, so the stored value stays as it was.
    if (!m_secretKey) {
        qWarning() << "No settings key; the setting" << key << "keeps its stored value";
        return;
    }
    QByteArray out;
    m_secretKey->encode(data, out);
    // A real ciphertext is never empty: an empty result is a refusal, and storing it
    // would wipe what was there.
    if (out.isEmpty()) {
        qWarning() << "Encryption of the setting" << key << "failed; it keeps its stored value";
        return;
    }
    saveSetting(key, QVariant(out));
}

void QelDataLocal::saveEncryptedSetting(const QString &key, const QVariant &value)
{
    // A QString variant converts to its UTF-8 bytes.
    saveEncryptedSetting(key, value.toByteArray());
}

bool QelDataLocal::loadEncryptedSettingString(const QString &key, QByteArray &out)
{
    const QVariant v = getSetting(key);
    // False only for an absent or unconvertible setting. An empty stored value, or a store without
    // a key, returns true with empty output.
    if (!v.isValid() || !v.canConvert<QByteArray>())
        return false;
    const QByteArray bytes = v.toByteArray();
    if (bytes.isEmpty()) {
        out.clear();
    } else if (m_secretKey) {
        m_secretKey->decode(bytes, out);
    } else {
        out.clear();
    }
    return true;
}

QVariant QelDataLocal::getEncryptedSetting(const QString &key)
{
    QByteArray bytes;
    // An absent setting reads as an empty string.
    if (!loadEncryptedSettingString(key, bytes))
        return QString();
    // The decoded bytes are cut at the first NUL: "abc" followed by NUL bytes reads as "abc".
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

void QelDataLocal::setAuthorizationType(Authorization type)
{
    QString text;
    if (type == Authorization::account)
        text = QStringLiteral("account");
    else if (type == Authorization::certificate)
        text = QStringLiteral("certificate");
    // A type that matches neither branch stores an empty text, which authorizationType reads back
    // as account.
    saveSetting(SETTING_AUTHORIZATION, text);
}

void QelDataLocal::updateCdbList(const QelCdbServerList &list)
{
    m_cdbServerList = list;
    // With an empty list the index is -1, and currentCdbServer returns a default server with an
    // empty address and port 0.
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
    // Each value is encrypted separately under its own key and kept unchanged if encryption fails.
    saveEncryptedSetting(TEXT_LOGIN, QVariant(m_login));
    saveEncryptedSetting(TEXT_PASSWORD, QVariant(m_password));
}

namespace {
// The plain texts of the built-in data: element name and the label of its log line.
struct TextElement {
    const char *name;
    const char *label;
    // A pointer to the QelDataLocal string member that receives the element's text.
    QString QelDataLocal::*field;
};
} // namespace

void QelDataLocal::parseXML(const QString &path)
{
    // Each entry ties an element name to the member it fills and the label of its log line;
    // parseXML searches it linearly by name.
    static const TextElement s_textElements[] = {
        {"network-default", "Network defaut: ", &QelDataLocal::m_networkDefault},
        {"min-node-version", "Min node version: ", &QelDataLocal::m_minNodeVersion},
        {"min-dashboard-version", "Min dashboard version: ", &QelDataLocal::m_minDashboardVersion},
        {"title", "Title: ", &QelDataLocal::m_title},
        {"url_site", "Site address: ", &QelDataLocal::m_siteUrl},
    };
    const auto findText = [](const QStringRef &name) -> const TextElement * {
        for (const TextElement &element : s_textElements) {
            if (name == QLatin1String(element.name))
                return &element;
        }
        return nullptr;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << QStringLiteral("Can't open data.xml from built in resource");
        return;
    }
    qDebug().noquote() << QStringLiteral("data.xml opened, size ") + QString::number(file.size());

    QXmlStreamReader xml(&file);
    // The root element must be "data"; any other root loads nothing from the file.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("data")) {
        file.close();
        return;
    }
    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("servers")) {
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("server")) {
                    qDebug().noquote() << QStringLiteral("[DL] Inside tag 'servers': unknown tag ") +
                                              xml.name().toString();
                    xml.skipCurrentElement();
                    continue;
                }
                // A bad port skips that server only: the rest of the data still loads.
                try {
                    const QelServerInfo server = readBuiltInServer(xml);
                    qDebug().noquote() << QStringLiteral("[DL] Server ") + server.name() + QStringLiteral(" added");
                    QelServerList::instance()->append(server);
                } catch (const std::runtime_error &error) {
                    qCritical().noquote() << QString::fromLatin1(error.what());
                    // The exception leaves the reader inside the server element. Skipping the rest
                    // of it lets the loop resume at the next sibling.
                    xml.skipCurrentElement();
                }
            }
        } else if (name == QLatin1String("cdb")) {
            QString address;
            uint16_t port = 0;
            if (resolveBuiltInAddress(xml.readElementText(), address, port)) {
                // A port of 0, none given in the text, becomes 80.
                m_cdbServerList.append(QelCdbServer(address, port == 0 ? c_defaultCdbPort : port));
                qInfo().noquote() << QStringLiteral("Add CDB address: ") + m_cdbServerList.last().address;
            }
        } else if (name == QLatin1String("ostrel-pub")) {
            QString address;
            uint16_t port = 0;
            if (resolveBuiltInAddress(xml.readElementText(), address, port)) {
                m_pubAddress = address;
                qInfo().noquote() << QStringLiteral("Ostrel pub address: ") + m_pubAddress;
            }
        } else if (const TextElement *element = findText(name)) {
            // Writes through the member pointer into this object's own field.
            QString &field = this->*(element->field);
            field = xml.readElementText();
            qInfo().noquote() << QString::fromLatin1(element->label) + field;
        } else {
            qDebug().noquote() << QStringLiteral("[DL] Inside tag 'data' unknown tag ") + name.toString();
            xml.skipCurrentElement();
        }
    }
    file.close();
}

void QelDataLocal::initSecretKey()
{
    QSettings *store = settings();
    // A missing key gets a new random one. Any other settings present were encrypted under the old
    // key, hence the warning.
    if (store->value(c_settingSecretKey).toString().isEmpty()) {
        QStringList others = store->allKeys();
        others.removeAll(c_settingSecretKey);
        if (!others.isEmpty())
            qWarning() << "The settings key was missing and is made anew;"
                          " values encrypted under the old key can no longer be read";
        store->setValue(c_settingSecretKey, getRandomString(c_secretKeyLength));
    }
    delete m_secretKey;
    m_secretKey = nullptr;
    // The QelKey is seeded with the stored key text followed by the suffix, so both must match
    // what was in effect when a value was written.
    m_secretKey = new QelKey(QEL_ENC_KEY_TYPE_IAES, store->value(c_settingSecretKey).toString() + seedSuffix());
}

QString QelDataLocal::getRandomString(int count)
{
    // sizeof counts the terminating NUL, so 26 + 26 + 10 = 62 symbols.
    const int symbols = static_cast<int>(sizeof(c_keyAlphabet)) - 1;
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text.append(QLatin1Char(c_keyAlphabet[QRandomGenerator::system()->bounded(symbols)]));
    return text;
}

void QelDataLocal::loadAuthorizationDatas()
{
    // Runs after initSecretKey. The setters emit loginChanged and passwordChanged only when a
    // value differs.
    setLogin(getEncryptedSetting(TEXT_LOGIN).toString());
    setPassword(getEncryptedSetting(TEXT_PASSWORD).toString());
}

void QelDataLocal::_syncCdbWithSettings()
{
    static const QString SETTING_CDB = QStringLiteral("cdb");
    const QVariant v = getSetting(SETTING_CDB);
    // Without a stored "cdb" value, the list read from the built-in data stays in use.
    if (!v.isValid())
        return;
    // The setting holds base64 text of a comma-separated list, read as Latin-1 up to the first
    // NUL. For example, "a:1,b" gives a:1 and b:80.
    const QByteArray decoded = QByteArray::fromBase64(v.toByteArray());
    const int end = decoded.indexOf('\0');
    const QString text = QString::fromLatin1(end < 0 ? decoded : decoded.left(end));
    // Replaces the whole list and resets the current index to the first server.
    updateCdbList(QelCdbServerList::toServers(text.split(QLatin1Char(','), Qt::KeepEmptyParts)));
}

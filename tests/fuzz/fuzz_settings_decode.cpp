// Encrypted settings come from a file the user, or anyone who can write it, may change:
// any stored bytes must decode to something or to nothing, and any decrypted bytes must
// read as the stored structures without a fault.
//
// Each input is stored once as it stands (mostly a ciphertext that fails to decrypt)
// and once encrypted under the settings key (so the reading of the plaintext is reached).
#include <QCoreApplication>
#include <QJsonArray>
#include <QSettings>

#include "qeldatalocal.h"

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Store {
    Store()
    {
        qInstallMessageHandler(dropMessage);
        QCoreApplication::setOrganizationName(QStringLiteral("ostrel-fuzz"));
        QCoreApplication::setApplicationName(QStringLiteral("settings-decode"));
        local = QelDataLocal::instance();
    }
    int argc = 1;
    char name[5] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QelDataLocal *local = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Store *store = new Store();
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString key = QStringLiteral("fuzz");

    QelDataLocal::settings()->setValue(key, bytes);
    QByteArray plain;
    store->local->loadEncryptedSettingString(key, plain);
    store->local->getEncryptedSetting(key);

    store->local->saveEncryptedSetting(key, bytes);
    QJsonArray array;
    store->local->loadFromSettings(key, array);
    QString text;
    store->local->loadFromSettings(key, text);
    store->local->getEncryptedSetting(key);
    return 0;
}

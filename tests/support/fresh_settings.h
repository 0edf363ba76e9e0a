// A settings store of the test's own, for every test of the client.
#ifndef FRESH_SETTINGS_H
#define FRESH_SETTINGS_H

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// Points this process's settings at a fresh folder, whatever an earlier run left
// behind, and names the store as the program does. Call before the store's first use.
inline void useFreshSettingsStore()
{
    static QTemporaryDir s_config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(s_config.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
}

#endif // FRESH_SETTINGS_H

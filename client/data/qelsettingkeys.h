#ifndef QELSETTINGKEYS_H
#define QELSETTINGKEYS_H

#include <QString>

// Names under which the client keeps its values in the settings store. The file is
// shared with the graphical edition, so these texts never change. Each source file
// that includes this header gets its own copy, built by its static initialiser.

static const QString TEXT_BUGREPORT_HISTORY = QStringLiteral("bugreporthistory");
static const QString ROUTING_EXCEPTIONS_LIST = QStringLiteral("routingexceptionslist");
static const QString TEXT_LOGIN = QStringLiteral("login");
static const QString TEXT_PASSWORD = QStringLiteral("password");
static const QString TEXT_TX_OUT = QStringLiteral("tx_out");
static const QString COUNTRY_NAME = QStringLiteral("Country_code");
static const QString SETTING_AUTHORIZATION = QStringLiteral("authorization");
static const QString LAST_SELECTED_SERVER = QStringLiteral("lastSelectedServer");
static const QString LAST_SELECTED_SERVER_HASH = QStringLiteral("lastSelectedServerOrderHash");
static const QString SETTING_THEME = QStringLiteral("ColorTheme");
static const QString SETTING_ROUEXC_MODE = QStringLiteral("rouExcMode");
static const QString NODE_ORDER_HISTORY = QStringLiteral("nodeOrderHistory");
static const QString NOTIFICATION_HISTORY = QStringLiteral("notificationHistory");
static const QString NOCDB_DATA = QStringLiteral("NoCdbData");
static const QString COUNTRY_ISO = QStringLiteral("country_iso");

#endif // QELSETTINGKEYS_H

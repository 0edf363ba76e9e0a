/*
 * Sets up the command-line client's process once a task has begun. It fixes the application's
 * identity, turns off Qt's SSL warnings through both the environment and the live filter rules,
 * starts a logger and the local data store, and then runs the controllers' two start-up phases.
 * CtlInit is executed before ExtInit.
 */
#include "cliappmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>

#include "commandversion.h"
#include "controler.h"
#include "qeldatalocal.h"
#include "qellogger.h"

const char *const CliAppManager::c_organizationDomain = "ostrel.example";

static QCoreApplication *s_app = nullptr;

void CliAppManager::init(QCoreApplication *a_app)
{
    // Kept at file scope and handed to the logger as its first argument.
    s_app = a_app;
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(c_organizationDomain));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Command::Version::c_version));

    static const char *const sslRule = "qt.network.ssl.warning=false";
    qputenv("QT_LOGGING_RULES", sslRule);
    // Qt reads the variable only when the application starts, which has happened.
    QLoggingCategory::setFilterRules(QString::fromLatin1(sslRule));

    new QelLogger(s_app, QStringLiteral("CLI"), 10, TypeLogCleaningDate);
    QelDataLocal::instance();
    qDebug() << "Ostrel CLI";

    Controler::Base::exec(Controler::CtlInit);
    Controler::Base::exec(Controler::ExtInit);
}

// There is nothing to undo.
void CliAppManager::deinit() {}

// Runs one action of the settings store, the bug-report data, the single-instance lock
// or the logger in a process of its own, since each of them is process-wide. Prints
// its results on standard output, one per line.
//
//   data_helper [--suffix S] [--log-root DIR] <action> [arguments]
//     save-enc KEY TEXT       store TEXT encrypted under KEY
//     get-enc KEY             print the decrypted text under KEY
//     secret                  print the stored "key"
//     bugreport-set E M N     set the form data; it is saved when the process ends
//     bugreport-get           print e-mail, message and last sent number
//     lock KEY                print "locked" or "refused"; hold until standard input closes
//     logger                  start the logger, log one warning and end
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include "data_test_access.h"
#include "qelbugreportdata.h"
#include "singlerunapplication.h"

namespace {
void print(const QString &line) { std::cout << line.toStdString() << std::endl; }
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));

    QStringList args = app.arguments().mid(1);
    while (args.size() >= 2 && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == QLatin1String("--suffix"))
            QelDataLocalTestAccess::setSuffix(value);
        else if (option == QLatin1String("--log-root"))
            QelLoggerTestAccess::setLogRoot(value);
    }
    if (args.isEmpty())
        return 2;
    const QString action = args.takeFirst();

    if (action == QLatin1String("save-enc") && args.size() == 2) {
        QelDataLocal::instance()->saveEncryptedSetting(args.at(0), QVariant(args.at(1)));
        return 0;
    }
    if (action == QLatin1String("get-enc") && args.size() == 1) {
        print(QelDataLocal::instance()->getEncryptedSetting(args.at(0)).toString());
        return 0;
    }
    if (action == QLatin1String("secret")) {
        QelDataLocal::instance();
        print(QelDataLocal::getSetting(QStringLiteral("key")).toString());
        return 0;
    }
    if (action == QLatin1String("bugreport-set") && args.size() == 3) {
        QelBugReportData *data = QelDataLocal::bugReportData();
        data->setEmail(args.at(0));
        data->setMessage(args.at(1));
        data->setLastSentNumber(args.at(2));
        return 0;
    }
    if (action == QLatin1String("bugreport-get")) {
        QelBugReportData *data = QelDataLocal::bugReportData();
        print(data->email());
        print(data->message());
        print(data->lastSentNumber());
        return 0;
    }
    if (action == QLatin1String("lock") && args.size() == 1) {
        SingleRunApplication lock(args.at(0));
        if (!lock.lock()) {
            print(QStringLiteral("refused"));
            return 0;
        }
        print(QStringLiteral("locked"));
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (action == QLatin1String("logger")) {
        QelLogger logger(&app, QStringLiteral("CLI"), 10, TypeLogCleaningDate);
        qWarning("logger helper line");
        return 0;
    }
    return 2;
}

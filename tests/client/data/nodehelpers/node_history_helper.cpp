// Writes or reads the payment history in a process of its own, since the history and
// the settings store are process-wide.
//
//   node_history_helper write N   append N payments, then quit at once: what is stored
//                                 is what the quit flushed
//   node_history_helper dump      print the stored history as one compact JSON array
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <iostream>

#include "qelnodetransactionhistory.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));

    const QStringList args = app.arguments().mid(1);
    QelNodeTransactionHistory *history = QelNodeTransactionHistory::instance();

    if (args.size() == 2 && args.at(0) == QLatin1String("write")) {
        const int count = args.at(1).toInt();
        for (int i = 0; i < count; ++i) {
            QelNodeTransactionHistory::Transaction t;
            t.info.setHash(QStringLiteral("hash%1").arg(i));
            t.info.setNodeLocation(QStringLiteral("Zürich"));
            t.wallet = QStringLiteral("wallet%1").arg(i);
            t.totalValue = QStringLiteral("%1.5").arg(i);
            t.created = QDateTime(QDate(2024, 3, 5), QTime(14, 7, i));
            t.isSigned = i % 2;
            history->append(t);
        }
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (args.size() == 1 && args.at(0) == QLatin1String("dump")) {
        QJsonArray array;
        for (const auto &entry : *static_cast<const QelNodeTransactionHistory *>(history))
            array.append(entry.toJsonObject());
        std::cout << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString() << std::endl;
        return 0;
    }
    return 2;
}

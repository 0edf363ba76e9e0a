// Stand-in VPN service for tests and the demo run:
//   ostrel-standin-service [--scenario FILE] [--record FILE] [--port N]
// Prints "listening <port>" once it accepts links; reads control lines on stdin.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

#include "standinservice.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The client library's debug lines would mix into the demo run's terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QString scenarioPath, recordPath;
    quint16 port = 22143;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == "--scenario")
            scenarioPath = args.at(i + 1);
        else if (args.at(i) == "--record")
            recordPath = args.at(i + 1);
        else if (args.at(i) == "--port")
            port = static_cast<quint16>(args.at(i + 1).toUInt());
    }

    QJsonObject scenario;
    if (!scenarioPath.isEmpty()) {
        QFile file(scenarioPath);
        QJsonParseError error{};
        const QJsonDocument doc =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
        if (!doc.isObject()) {
            std::fprintf(stderr, "cannot read scenario %s\n", qPrintable(scenarioPath));
            return 2;
        }
        scenario = doc.object();
    }

    StandinService service(scenario, recordPath);
    if (!service.listen(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 2;
    }
    std::printf("listening %u\n", port);
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false); // stdin closed: keep serving until killed
            return;
        }
        pending.append(buffer, static_cast<int>(got));
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            service.control(pending.left(newline));
            pending.remove(0, newline + 1);
        }
    });
    return app.exec();
}

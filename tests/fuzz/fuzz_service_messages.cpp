// Bytes from the service link go through the framing parser into the dispatcher, with a
// command object registered for every command the program knows. Whatever arrives, in
// whatever pieces, must be framed, parsed and handled or dropped without a fault.
//
// The first byte of an input sets the size of the reads the rest is cut into, so one
// message can arrive whole, split, or together with the next.
#include <QCoreApplication>

#include "all_service_commands.h"
#include "qelcmdparser.h"

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Link {
    Link()
    {
        qInstallMessageHandler(dropMessage);
        QCoreApplication::setOrganizationName(QStringLiteral("ostrel-fuzz"));
        QCoreApplication::setApplicationName(QStringLiteral("service-messages"));
        commands.registerAll(controller);
        QObject::connect(&parser, &QelCmdParser::cmdReady, &controller, &QelJsonCmdController::handleCmd);
        // The service may ask the program to quit; here that request only counts.
        QObject::connect(&commands.tray, &QelCmdSystemTray::quitRequest, &controller, [this] { ++quitRequests; });
    }

    int argc = 1;
    char name[5] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    AllServiceCommands commands;
    QelJsonCmdController controller;
    QelCmdParser parser{nullptr};
    int quitRequests = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Link *link = new Link();
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    for (size_t at = 0; at < size - 1; at += piece) {
        const size_t n = qMin(piece, size - 1 - at);
        link->parser.feed(QByteArray(bytes + at, static_cast<int>(n)));
    }
    QCoreApplication::processEvents();
    // Each input starts on a fresh link.
    link->parser.clearBuffer();
    return 0;
}

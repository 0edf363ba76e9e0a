/*
 * Holds the printable connection state names and the name-based wiring of Base::attachCommand. It
 * first collects the handler's own slots whose signatures begin with "slot". It then walks every
 * signal of the source and connects each "sigX(...)" to "slotX(...)" when that exact signature
 * exists. Signals without a match are skipped.
 */
#include "taskhandlerbase.h"

#include <QMetaMethod>
#include <QSet>

#include "terminalctl.h"

namespace TaskHandler {

const QMap<ConnectionState, QString> s_connStateNames{{ConnectingToService, QStringLiteral("ConnectingToService")},
                                                      {ServersListLoading, QStringLiteral("ServersListLoading")},
                                                      {Disconnected, QStringLiteral("Disconnected")},
                                                      {Connecting, QStringLiteral("Connecting")},
                                                      {Connected, QStringLiteral("Connected")},
                                                      {Reconnecting, QStringLiteral("Reconnecting")},
                                                      {Disconnecting, QStringLiteral("Disconnecting")},
                                                      {ServerChanging, QStringLiteral("ServerChanging")},
                                                      {NoCDBConnecting, QStringLiteral("NoCDBConnecting")}};

QString connStateName(ConnectionState a_state)
{
    return s_connStateNames.value(a_state, QStringLiteral("Unknown [%1]").arg(static_cast<int>(a_state)));
}

int Base::attachCommand(QObject *a_source)
{
    const QMetaObject *own = metaObject();
    QSet<QByteArray> ownSlots;
    // methodCount includes inherited methods, so slots of base classes take part as well.
    for (int i = 0; i < own->methodCount(); ++i) {
        const QMetaMethod method = own->method(i);
        if (method.methodType() == QMetaMethod::Slot && method.methodSignature().startsWith("slot"))
            ownSlots.insert(method.methodSignature());
    }

    int made = 0;
    const QMetaObject *source = a_source->metaObject();
    for (int i = 0; i < source->methodCount(); ++i) {
        const QMetaMethod signal = source->method(i);
        if (signal.methodType() != QMetaMethod::Signal || !signal.methodSignature().startsWith("sig"))
            continue;
        // For example, "sigActivate(uint)" loses "sig" and becomes "slotActivate(uint)". Parameter
        // lists must therefore match textually in the normalised signatures.
        const QByteArray slotSignature = "slot" + signal.methodSignature().mid(3);
        if (!ownSlots.contains(slotSignature))
            continue;
        const QMetaMethod slot = own->method(own->indexOfMethod(slotSignature.constData()));
        // AutoConnection queues the call when the source lives in another thread. Only connections
        // Qt accepts are counted.
        if (connect(a_source, signal, this, slot, Qt::AutoConnection))
            ++made;
    }
    return made;
}

void Base::print(const char *a_prefix, const QString &a_text) { TerminalCtl() << a_prefix << a_text; }

} // namespace TaskHandler

/*
 * Logs every entry into the state with its name, at warning level when constructed with warning
 * set, otherwise at info level.
 */
#include "qelstate.h"

#include <QDebug>

QelState::QelState(const QString &name, QState *parent, bool warning)
    : QState(parent),
      m_name(name),
      m_warning(warning)
{
    connect(this, &QState::entered, this, [this]() {
        if (m_warning)
            qWarning().noquote() << "Entered in state" << m_name;
        else
            qInfo().noquote() << "Entered in state" << m_name;
    });
}

/*
 * Text forms of an indicator's type and state. i2s maps each State to its wire text and is read in
 * both directions: toString looks a state up by key, while fromString scans the values.
 */
#include "qelindicator.h"

const QMap<QelIndicator::State, QString> QelIndicator::i2s = {
    {QelIndicator::False, QStringLiteral("false")},
    {QelIndicator::FalseToTrue, QStringLiteral("false_to_true")},
    {QelIndicator::True, QStringLiteral("true")},
    {QelIndicator::TrueToFalse, QStringLiteral("true_to_false")},
};

QelIndicator::QelIndicator(QObject *parent)
    : QObject(parent)
{
}

QString QelIndicator::getStringType() const
{
    switch (m_type) {
    case Session:
        return QStringLiteral("session");
    case Stream:
        return QStringLiteral("stream");
    case Tunnel:
        return QStringLiteral("tunnel");
    }
    // Reached only for a value outside the three enumerators, such as Type(5).
    throw "Cant get string type in QelIndicator";
}

QString QelIndicator::getStringState() const { return toString(m_state); }

// value() gives an empty string for a key not in the map, such as State(7).
QString QelIndicator::toString(State a_state) { return i2s.value(a_state); }

QelIndicator::State QelIndicator::fromString(const QString &a_text)
{
    for (auto it = i2s.cbegin(); it != i2s.cend(); ++it) {
        if (it.value() == a_text)
            return it.key();
    }
    // Any unknown text, the empty string included, becomes False, the same as "false".
    return False;
}

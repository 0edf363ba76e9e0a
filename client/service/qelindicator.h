#ifndef QELINDICATOR_H
#define QELINDICATOR_H

#include <QMap>
#include <QObject>
#include <QString>

// One layer of the VPN connection (session, stream or tunnel) as the service reports
// it. The owning command sets the type right after construction and the state on
// every report.
class QelIndicator : public QObject
{
    Q_OBJECT
public:
    enum Type { Session = 0, Stream = 1, Tunnel = 2 };
    Q_ENUM(Type)

    enum State { False = 0, FalseToTrue = 1, True = 2, TrueToFalse = 3 };
    Q_ENUM(State)

    explicit QelIndicator(QObject *parent = nullptr);

    Type type() const { return m_type; }
    void setType(Type a_type) { m_type = a_type; }
    State state() const { return m_state; }
    void setState(State a_state) { m_state = a_state; }

    // "session", "stream" or "tunnel"; throws the C string
    // "Cant get string type in QelIndicator" for a value outside Type.
    QString getStringType() const;
    QString getStringState() const;

    static QString toString(State a_state);
    // The state whose text matches exactly; any other text counts as False.
    static State fromString(const QString &a_text);

    static const QMap<State, QString> i2s;

private:
    Type m_type = Session;
    State m_state = False;
};

#endif // QELINDICATOR_H

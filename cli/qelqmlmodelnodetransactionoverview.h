#ifndef QELQMLMODELNODETRANSACTIONOVERVIEW_H
#define QELQMLMODELNODETRANSACTIONOVERVIEW_H

#include <QAbstractTableModel>
#include <QVariant>

#include "qelqmlmodelnodesingleton.h"

/* The payment summary a user confirms: a fixed table of 13 rows whose values
 * and tooltips a front end fills. The table is shared by every instance and
 * outlives them; changing a value announces nothing, the front end calls
 * refresh(). */
class QelQmlModelNodeTransactionOverview : public QAbstractTableModel,
                                           public QelQmlModelNodeSingleton<QelQmlModelNodeTransactionOverview>
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY sigCurrentIndexChanged)

public:
    enum class Field {
        id,
        name,
        value,
        type,
        icon,
        tooltip,
    };
    Q_ENUM(Field)

    enum class FieldId {
        ServerLocation,
        Address,
        Network,
        PaymentWallet,
        AvailableBalance,
        Unit,
        UnitPricePortion,
        PaymentPortions,
        _separator1,
        FeePerPortion,
        TotalFee,
        _separator3,
        Total,
        SIZE,
    };
    Q_ENUM(FieldId)

    enum class FieldType {
        NormalValue,
        ButtonValue,
        ValueWithButton,
        Separator,
        Button,
        TotalNameAndValue,
        NormalValueTooltip,
    };
    Q_ENUM(FieldType)

    explicit QelQmlModelNodeTransactionOverview(QObject *a_parent = nullptr);

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int currentIndex() const { return m_currentIndex; }
    /* false, and nothing happens, when the index is unchanged */
    Q_INVOKABLE bool setCurrentIndex(int a_index);
    /* invalid when the row has no value (or tooltip) */
    Q_INVOKABLE QVariant value(FieldId a_id) const;
    Q_INVOKABLE void setValue(FieldId a_id, QVariant a_value);
    Q_INVOKABLE QVariant tooltip(FieldId a_id) const;
    Q_INVOKABLE void setTooltip(FieldId a_id, QVariant a_value);
    Q_INVOKABLE void refresh();

signals:
    void sigCurrentIndexChanged();

private:
    int m_currentIndex = -1;
};

#endif // QELQMLMODELNODETRANSACTIONOVERVIEW_H

/*
 * Declares the payment history model and the field numbers it shares with QelNodeOrderInfo. A
 * Transaction is an order plus payment texts, a time and a flag; the model keeps them in a QList
 * and exposes them both as a C++ container and as a list model whose role numbers are field
 * numbers. Changes made through append, prepend, insert or itemUpdated schedule a save; changes
 * through operator[] or iterators do not.
 */
#ifndef QELNODETRANSACTIONHISTORY_H
#define QELNODETRANSACTIONHISTORY_H

#include <QAbstractListModel>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "qelnodeorderinfo.h"

class QTimer;

/* Field numbers of a payment, continuing the order's numbering (1..17) so that
 * one role space covers an order and its payment. */
enum class FieldId : quint8 {
    // The names table in the .cpp lists the fields in exactly this order starting at 18, so a new
    // field needs its name at the same position there.
    IpAddress = 18,
    Network,
    Wallet,
    Token,
    TokenValue,
    Unit,
    UnitValue,
    PriceValue,
    Portions,
    Fee,
    TotalFee,
    TotalValue,
    Created,
    IsSigned,
};

/* The no-CDB payment history: one row per order paid for, kept encrypted in
 * the settings store and written back 2000 ms after the last change. Entries
 * are never removed. One instance per process (instance()). */
class QelNodeTransactionHistory : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)

public:
    struct Transaction {
        QelNodeOrderInfo info;
        QString ipAddress;
        QString network;
        QString wallet;
        QString token;
        QString tokenValue;
        QString unit;
        QString unitValue;
        QString priceValue;
        QString portions;
        QString fee;
        QString totalFee;
        QString totalValue;
        // Saved as text in CreatedFormat, so milliseconds are lost across a save and load, and an
        // unset (invalid) time stays unset.
        QDateTime created;
        // Read back as true only from a JSON boolean true.
        bool isSigned = false;

        QJsonObject toJsonObject() const;
        void fromJson(const QJsonObject &a_object);

        /* the text field for numbers 18..29, null otherwise */
        QString *textField(FieldId a_id);
        const QString *textField(FieldId a_id) const;
    };

    typedef QList<Transaction>::iterator iterator;
    typedef QList<Transaction>::const_iterator const_iterator;

    static const char *const CreatedFormat; // "hh:mm:ss dd.MM.yyyy", local time
    static constexpr int SaveDelayMs = 2000;

    static QelNodeTransactionHistory *instance();

    explicit QelNodeTransactionHistory(QObject *a_parent = nullptr);
    ~QelNodeTransactionHistory() override;

    int size() const { return m_entries.size(); }
    // No range check here; a_row must be in 0..size()-1.
    const Transaction &at(int a_row) const { return m_entries.at(a_row); }
    // Changes through this reference emit nothing and schedule no save; call itemUpdated(a_row)
    // afterwards.
    Transaction &operator[](int a_row) { return m_entries[a_row]; }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const_iterator cbegin() const { return m_entries.cbegin(); }
    const_iterator cend() const { return m_entries.cend(); }

    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int a_index);
    // The entry at currentIndex, or a shared empty Transaction when the index is -1 or out of
    // range.
    const Transaction &current() const;

    int indexOf(const QString &a_hash) const;

    void append(const Transaction &a_item);
    void append(Transaction &&a_item);
    void prepend(const Transaction &a_item);
    void prepend(Transaction &&a_item);
    // insert does not move currentIndex; append and prepend make the new row current.
    void insert(int a_row, const Transaction &a_item);
    void insert(int a_row, Transaction &&a_item);
    // The iterator is turned into a row number, so it must point into this list.
    void insert(iterator a_pos, const Transaction &a_item);
    void insert(iterator a_pos, Transaction &&a_item);

    void itemUpdated(int a_row);

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void save() const;
    // Replaces every row with what is stored; a failed read leaves the model empty.
    void load();

signals:
    void currentIndexChanged();

private:
    void _insertAt(int a_row, Transaction &&a_item);
    void _delayedSave();
    void _flushPendingSave();

    QList<Transaction> m_entries;
    // -1 until the first append or prepend; setCurrentIndex accepts any number.
    int m_currentIndex = -1;
    // Created on the first change, owned here and deleted in the destructor.
    QTimer *m_saveTimer = nullptr;
};

#endif // QELNODETRANSACTIONHISTORY_H

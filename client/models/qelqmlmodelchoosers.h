/*
 * Declares the three QML-facing list models defined in the matching source: the question list,
 * reachable only through instance(), the certificate table, and the country list with a writable
 * current property. The country model's private fields tie its parts together: the sorted names,
 * the filter prefix, the visible rows as indices into the names, and the chosen name index.
 */
#ifndef QELQMLMODELCHOOSERS_H
#define QELQMLMODELCHOOSERS_H

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

// The questions users ask most, with answers whose links follow the colour theme.
class QelQmlModelFaq : public QAbstractListModel
{
    Q_OBJECT

public:
    // Returns the one object, created on first call.
    static QelQmlModelFaq *instance();
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Private, so instance() is the only way to get one.
    explicit QelQmlModelFaq(QObject *parent = nullptr);
};

// Placeholder certificates to choose from.
class QelQmlModelChooseCert : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit QelQmlModelChooseCert(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Resets without changing data, so views reread.
    void slotSetup();
};

// The countries by name, filtered by their beginning, the chosen one first.
class QelQmlModelChooseCountry : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    explicit QelQmlModelChooseCountry(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setRowFilter(QString a_filter);
    Q_INVOKABLE bool countryExist() const;
    // An index into the sorted names, or -1; not a row of the filtered view.
    int current() const { return m_current; }
    // The argument is a row of the filtered view; a value outside it clears the choice.
    Q_INVOKABLE void setCurrent(int newCurrent);
    // Looks the exact name up and selects its visible row.
    Q_INVOKABLE void setCurrent(QString a_name);

signals:
    void currentChanged();

private:
    void applyFilter();

    // Sorted once at construction and never filtered in place.
    QStringList m_names;
    // -1 means no country is chosen.
    int m_current = -1;
    // Matched case-insensitively against the start of each name.
    QString m_filter;
    // Each entry is an index into m_names, with the chosen one first.
    QVector<int> m_rows;
};

#endif // QELQMLMODELCHOOSERS_H

#ifndef ABSTRACTCDBMANAGER_H
#define ABSTRACTCDBMANAGER_H

#include <QString>
#include <QVector>

// Holds the CDB servers that QelQmlModelManageCdb lists and changes. An implementation
// decides where the rows come from and go to, what update() does, the file format of
// doImport and doExport, and what move does with indices outside the list (the model
// passes it only indices of rows).
class AbstractCdbManager
{
public:
    struct CdbServer {
        QString address;
        int port = 0;
        int ping = -1; // -1 until measured
    };
    using Iterator = QVector<CdbServer>::iterator;
    using ConstIterator = QVector<CdbServer>::const_iterator;

    virtual ~AbstractCdbManager() = default;

    virtual void append(const CdbServer &a_server) = 0;
    virtual void move(int a_from, int a_to) = 0;
    virtual void remove(int a_index) = 0;
    // The first row with that address, or end().
    virtual Iterator find(const QString &a_address) = 0;
    virtual ConstIterator at(int a_index) const = 0;
    virtual Iterator at(int a_index) = 0;
    virtual ConstIterator cbegin() const = 0;
    virtual ConstIterator cend() const = 0;
    virtual Iterator end() = 0;
    virtual int size() const = 0;
    // Called after every change the model makes through append, remove or an edited
    // row: the place to persist or publish the list.
    virtual void update() = 0;
    virtual void doImport(const QString &a_filename) = 0;
    virtual void doExport(const QString &a_filename) = 0;
};

#endif // ABSTRACTCDBMANAGER_H

/*
 * Declares a map from location names to picture paths, whose lookups ignore case because every
 * name is upper-cased first, and a QObject giving the default plugin install folder of a product.
 */
#ifndef QELLOCATIONINFO_H
#define QELLOCATIONINFO_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The picture of one location.
class QelLocationFields
{
public:
    QelLocationFields() = default;
    QelLocationFields(const QelLocationFields &) = default;
    // Moving leaves the source with an empty path rather than an unspecified one; move assignment
    // does the same.
    QelLocationFields(QelLocationFields &&other) noexcept
        : m_picturePath(std::move(other.m_picturePath))
    {
        other.m_picturePath.clear();
    }
    QelLocationFields &operator=(const QelLocationFields &) = default;
    QelLocationFields &operator=(QelLocationFields &&other) noexcept
    {
        m_picturePath = std::move(other.m_picturePath);
        other.m_picturePath.clear();
        return *this;
    }

    const QString &picturePath() const { return m_picturePath; }
    void setPicturePath(const QString &path) { m_picturePath = path; }

private:
    QString m_picturePath;
};

// Location name (kept upper-cased) to its picture.
class QelLocationInfo
{
public:
    void addLocation(const QString &location, const QString &picturePath);
    // The name is upper-cased like the stored keys, so 'north' finds an entry added as 'North'.
    bool contain(const QString &location) const { return m_locations.contains(location.toUpper()); }
    int count() const { return m_locations.size(); }
    // Keys come back upper-cased and in sorted order, as QMap keeps them.
    QStringList locations() const { return m_locations.keys(); }
    QString picturePath(const QString &location) const;
    void defaultFill() {}

private:
    QMap<QString, QelLocationFields> m_locations;
};

// Where the plugins of a product are installed by default.
class QelPluginsPathControll : public QObject
{
    Q_OBJECT

public:
    explicit QelPluginsPathControll(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    static QString defaultPluginPath(QString productName);

private:
    QString m_path;
    QString m_productName;
};

#endif // QELLOCATIONINFO_H

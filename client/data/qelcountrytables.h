#ifndef QELCOUNTRYTABLES_H
#define QELCOUNTRYTABLES_H

#include <QHash>
#include <QMap>
#include <QString>

/*
 * Country name to two-letter code. Both tables are built once and never change;
 * lookups are exact and case-sensitive.
 */
class QelCountryTables
{
public:
    /* the server lists' own spellings (some short forms and misspellings are
   * part of the stored data and must stay as they are) */
    static const QHash<QString, QString> &serverListCountries();
    /* English short names, one per code, ordered by name; for the server data model */
    static const QMap<QString, QString> &serversDataCountries();
};

#endif // QELCOUNTRYTABLES_H

/*
 * A flat list model of interface languages. Rows are only ever added at the end, and each row
 * displays the language's own name as Utils gives it.
 */
#include "languagesmodel.h"

#include "utils.h"

LanguagesModel::LanguagesModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int LanguagesModel::rowCount(const QModelIndex &parent) const
{
    // a flat list: no item has rows below it
    return parent.isValid() ? 0 : m_languages.size();
}

QVariant LanguagesModel::data(const QModelIndex &index, int role) const
{
    // Only the display role answers. A language Utils has no name for shows an empty string.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_languages.size() || role != Qt::DisplayRole)
        return QVariant();
    return Utils::toNativeLanguageName(m_languages.at(index.row()));
}

QLocale::Language LanguagesModel::language(int row) const
{
    // Rows outside the list give AnyLanguage.
    return row >= 0 && row < m_languages.size() ? m_languages.at(row) : QLocale::AnyLanguage;
}

void LanguagesModel::appendLanguage(QLocale::Language language) { appendLanguages({language}); }

void LanguagesModel::appendLanguages(const QList<QLocale::Language> &languages)
{
    if (languages.isEmpty())
        return;
    const int first = m_languages.size();
    // Appending three languages to a list of five announces rows 5 to 7 before they are added.
    beginInsertRows(QModelIndex(), first, first + languages.size() - 1);
    for (QLocale::Language language : languages)
        m_languages.append(language);
    endInsertRows();
}

/*
 * Declares the list model of offered interface languages. The language controllers fill it through
 * the append methods and turn a chosen row back into a language with language().
 */
#ifndef LANGUAGESMODEL_H
#define LANGUAGESMODEL_H

#include <QAbstractListModel>
#include <QList>
#include <QLocale>
#include <QVector>

// The interface languages offered, one row each, shown by their own names.
class LanguagesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit LanguagesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QLocale::Language language(int row) const;
    // Gives -1 when the language is not listed.
    int indexOf(QLocale::Language language) const { return m_languages.indexOf(language); }
    bool isExist(QLocale::Language language) const { return m_languages.contains(language); }
    void appendLanguage(QLocale::Language language);
    void appendLanguages(const QList<QLocale::Language> &languages);

private:
    // Row order is insertion order; a language appended twice gets two rows.
    QVector<QLocale::Language> m_languages;
};

#endif // LANGUAGESMODEL_H

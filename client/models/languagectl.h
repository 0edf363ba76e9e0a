#ifndef LANGUAGECTL_H
#define LANGUAGECTL_H

#include <QDataStream>
#include <QLocale>
#include <QObject>
#include <QTranslator>
#include <QVariant>

#include "languagesmodel.h"

// A language is stored as the decimal text of its number, streamed as one byte array.
QDataStream &operator<<(QDataStream &stream, QLocale::Language language);
QDataStream &operator>>(QDataStream &stream, QLocale::Language &language);

namespace LanguageSettings {
void save(const QString &key, QLocale::Language language);
// false when nothing is stored under the key
bool load(const QString &key, QLocale::Language &language);
bool loadTranslation(QTranslator &translator, QLocale::Language language);
// Whether the row holds a language of the model; a warning when it does not.
bool isRow(const LanguagesModel &model, int row);
} // namespace LanguageSettings

// The interface language of the whole process; the settings menu follows its signal.
class LanguageCtl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString notifier READ notifier NOTIFY languageChanged)

public:
    static LanguageCtl *instance();
    ~LanguageCtl() override;

    QString notifier() const { return QString(); }
    Q_INVOKABLE QLocale::Language currentLanguage() const;
    Q_INVOKABLE void setLanguage(QLocale::Language a_language, bool a_forced = false);
    // A row outside the model changes nothing.
    Q_INVOKABLE void setLanguageIndex(int a_index);
    Q_INVOKABLE QVariant model() const;
    LanguagesModel *listModel() const;

public slots:
    void slotUpdateModel();

signals:
    void languageChanged();

private:
    explicit LanguageCtl(QObject *parent = nullptr);
};

// A front end's own language choice over its own list, following the system language.
class AppLanguageController : public QObject
{
    Q_OBJECT

public:
    explicit AppLanguageController(QList<QLocale::Language> languages, QObject *parent = nullptr);

    QLocale::Language currentLanguage() const { return m_currentLanguage; }
    LanguagesModel *languagesModel() { return &m_languagesModel; }
    void retranslateApp(QLocale::Language a_language);

public slots:
    void setCurrentLanguage(QLocale::Language a_language);
    // A row outside the list changes nothing.
    void setCurrentLanguageIndex(int a_index);

signals:
    void appRetranslated();

private:
    QTranslator m_translator;
    const QString m_languageKey = QStringLiteral("language");
    const QString m_sysLanguageKey = QStringLiteral("SysLanguage");
    LanguagesModel m_languagesModel;
    QLocale::Language m_currentLanguage = QLocale::English;
    QLocale::Language m_defaultLanguage = QLocale::English;
};

#endif // LANGUAGECTL_H

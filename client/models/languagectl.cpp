/*
 * Stores the chosen interface language in the encrypted local settings and installs the matching
 * translation. LanguageCtl is a process-wide singleton whose translator, model and current
 * language live in the file-scope statics below. Its constructor builds the model, then applies
 * any stored language without saving it again. AppLanguageController owns its own translator and
 * model and follows the system language: a saved choice is kept only while the system language
 * matches the one recorded with it. Both check a row with LanguageSettings::isRow before turning
 * it into a language.
 */
#include "languagectl.h"

#include <QCoreApplication>
#include <QDebug>

#include "qeldatalocal.h"
#include "qelmodelroles.h"

namespace {
const QString LANGUAGE_KEY = QStringLiteral("language");

QTranslator *s_translator = nullptr;
LanguagesModel *s_model = nullptr;
QLocale::Language s_currentLanguage = QLocale::English;
} // namespace

QDataStream &operator<<(QDataStream &stream, QLocale::Language language)
{
    // QByteArray::number gives the decimal text that operator>> parses back.
    return stream << QByteArray::number(int(language));
}

QDataStream &operator>>(QDataStream &stream, QLocale::Language &language)
{
    QByteArray text;
    stream >> text;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Text that is not a decimal number reads as AnyLanguage.
    language = ok ? QLocale::Language(value) : QLocale::AnyLanguage;
    return stream;
}

void LanguageSettings::save(const QString &key, QLocale::Language language)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << language;
    QelDataLocal::instance()->saveEncryptedSetting(key, bytes);
}

bool LanguageSettings::load(const QString &key, QLocale::Language &language)
{
    QByteArray bytes;
    if (!QelDataLocal::instance()->loadEncryptedSettingString(key, bytes))
        return false;
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    // Returns true whenever something is stored, even if it did not parse; the caller then sees
    // AnyLanguage.
    stream >> language;
    return true;
}

bool LanguageSettings::isRow(const LanguagesModel &model, int row)
{
    if (qelInside(row, model.rowCount()))
        return true;
    // No language is there: the current choice, and what is stored, stay.
    qWarning() << "No language at row" << row << "of" << model.rowCount();
    return false;
}

bool LanguageSettings::loadTranslation(QTranslator &translator, QLocale::Language language)
{
    // Looks in the resource root for files named ostrelClient, an underscore and the locale,
    // ending in .qm. QTranslator tries the locale's UI languages in turn and returns false when
    // none exists.
    return translator.load(QLocale(language), QStringLiteral("ostrelClient"), QStringLiteral("_"), QStringLiteral(":/"),
                           QStringLiteral(".qm"));
}

// ---------------------------------------------------------------------------

LanguageCtl *LanguageCtl::instance()
{
    // Built on the first call; later calls return the same object.
    static LanguageCtl *s_instance = new LanguageCtl();
    return s_instance;
}

LanguageCtl::LanguageCtl(QObject *parent)
    : QObject(parent)
{
    qDebug() << "LanguageCtl::LanguageCtl()";
    // Each static is filled only while it is empty, so a second construction reuses the translator
    // and model.
    if (!s_translator)
        s_translator = new QTranslator();
    if (!s_model)
        slotUpdateModel();
    QLocale::Language stored = QLocale::AnyLanguage;
    // Forced, so the stored value is applied without being compared with the settings or written
    // back. Nothing is done when it equals the current language, English at start.
    if (LanguageSettings::load(LANGUAGE_KEY, stored) && stored != s_currentLanguage)
        setLanguage(stored, true);
}

LanguageCtl::~LanguageCtl() { qDebug() << "virtual LanguageCtl::~LanguageCtl()"; }

QLocale::Language LanguageCtl::currentLanguage() const { return s_currentLanguage; }

void LanguageCtl::setLanguage(QLocale::Language a_language, bool a_forced)
{
    if (!a_forced) {
        QLocale::Language stored = QLocale::AnyLanguage;
        // An unforced call does nothing when the language is already current or already stored.
        // Otherwise it becomes current and is stored before its translation loads.
        if ((LanguageSettings::load(LANGUAGE_KEY, stored) && stored == a_language) || a_language == s_currentLanguage)
            return;
        s_currentLanguage = a_language;
        LanguageSettings::save(LANGUAGE_KEY, a_language);
    } else {
        s_currentLanguage = a_language;
    }
    // A translation that fails to load still leaves the language current and stored, and
    // languageChanged is still emitted.
    if (LanguageSettings::loadTranslation(*s_translator, a_language))
        QCoreApplication::installTranslator(s_translator);
    else
        qDebug() << "void LanguageCtl::setLanguage(QLocale::Language, bool)"
                 << "unable to load language";
    // Bindings that read the notifier property re-evaluate on this signal.
    emit languageChanged();
}

void LanguageCtl::setLanguageIndex(int a_index)
{
    if (!LanguageSettings::isRow(*s_model, a_index))
        return;
    // Unforced, so picking the row of the current or stored language changes nothing.
    setLanguage(s_model->language(a_index));
}

QVariant LanguageCtl::model() const { return QVariant::fromValue(s_model); }

LanguagesModel *LanguageCtl::listModel() const { return s_model; }

void LanguageCtl::slotUpdateModel()
{
    // The model has no parent. When it is destroyed, the connection below builds a fresh one, so
    // s_model points to a new list once that signal has run. Row 0 is English.
    s_model = new LanguagesModel();
    s_model->appendLanguages({QLocale::English, QLocale::Chinese, QLocale::Russian, QLocale::Ukrainian, QLocale::French,
                              QLocale::Korean, QLocale::Thai, QLocale::Khmer});
    connect(s_model, &QObject::destroyed, this, &LanguageCtl::slotUpdateModel);
}

// ---------------------------------------------------------------------------

AppLanguageController::AppLanguageController(QList<QLocale::Language> languages, QObject *parent)
    : QObject(parent)
{
    // Rows follow the order the caller gives.
    m_languagesModel.appendLanguages(languages);
    const QLocale::Language system = QLocale::system().language();
    QLocale::Language saved = QLocale::AnyLanguage;
    // A saved choice is kept when no system language was recorded yet, which records the current
    // one, or when the recorded one equals today's. Example: saved French, recorded English,
    // system now Korean; the saved choice is dropped, Korean is recorded and used if listed,
    // otherwise English.
    if (LanguageSettings::load(m_languageKey, saved)) {
        QLocale::Language storedSystem = QLocale::AnyLanguage;
        if (!LanguageSettings::load(m_sysLanguageKey, storedSystem)) {
            LanguageSettings::save(m_sysLanguageKey, system);
            retranslateApp(saved);
            return;
        }
        if (storedSystem == system) {
            retranslateApp(saved);
            return;
        }
        QelDataLocal::removeSetting(m_languageKey);
    }
    LanguageSettings::save(m_sysLanguageKey, system);
    retranslateApp(m_languagesModel.isExist(system) ? system : m_defaultLanguage);
}

void AppLanguageController::retranslateApp(QLocale::Language a_language)
{
    // m_currentLanguage starts as English, so a first call with English installs no translator and
    // emits nothing.
    if (a_language == m_currentLanguage)
        return;
    m_currentLanguage = a_language;
    LanguageSettings::loadTranslation(m_translator, a_language);
    QCoreApplication::installTranslator(&m_translator);
    emit appRetranslated();
}

void AppLanguageController::setCurrentLanguageIndex(int a_index)
{
    if (LanguageSettings::isRow(m_languagesModel, a_index))
        setCurrentLanguage(m_languagesModel.language(a_index));
}

void AppLanguageController::setCurrentLanguage(QLocale::Language a_language)
{
    QLocale::Language stored = QLocale::AnyLanguage;
    // An unchanged stored choice returns before retranslating.
    if (LanguageSettings::load(m_languageKey, stored) && stored == a_language)
        return;
    LanguageSettings::save(m_languageKey, a_language);
    retranslateApp(a_language);
}

// The settings menu as a front end drives it: the rows, the callbacks it may run, the
// rebuilds on a change of login method or language, and the country text.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include <map>
#include <memory>

#include "fresh_settings.h"
#include "languagectl.h"
#include "qeldatalocal.h"
#include "qelqmlmodelsettings.h"
#include "qelqmlmodelsettingsitem.h"
#include "qelserverlist.h"
#include "qelsettingkeys.h"

namespace {
using Settings = QelQmlModelSettings;
using Item = QelQmlModelSettingsItem;
using Tester = QAbstractItemModelTester;

// Spies on every signal the menu declares, by signature.
class MenuSignals
{
public:
    // Only signals declared by QelQmlModelSettings itself are spied on, because the loop starts at
    // methodOffset(). Inherited model signals such as modelReset are left out. The "2" prefix is
    // the form the SIGNAL() macro produces, which the string constructor of QSignalSpy expects.
    explicit MenuSignals(Settings *model)
    {
        const QMetaObject &meta = Settings::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies[method.methodSignature().toStdString()].reset(
                    new QSignalSpy(model, QByteArray("2" + method.methodSignature()).constData()));
        }
    }
    // The signatures emitted since the last call, each as often as it was emitted.
    QStringList take()
    {
        // The list follows the map's order, sorted by signature, not the order of emission.
        // Clearing each spy means the next call reports only newer emissions.
        QStringList emitted;
        for (auto &spy : m_spies) {
            for (int i = 0; i < spy.second->count(); ++i)
                emitted << QString::fromStdString(spy.first);
            spy.second->clear();
        }
        return emitted;
    }
    // std::map::at throws for a signature the menu does not declare, so a misspelled name fails
    // loudly instead of creating an empty spy.
    QSignalSpy &spy(const std::string &signature) { return *m_spies.at(signature); }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;
};

class ModelsSettings : public ::testing::Test
{
protected:
    // A country of the table stored by name, and a Russian catalogue of two menu texts.
    static void SetUpTestSuite()
    {
        // Runs once before the first test, so the account login and the country name are stored
        // before any test touches the shared menu().
        useFreshSettingsStore();
        QelDataLocal::saveSetting(SETTING_AUTHORIZATION, QStringLiteral("account"));
        QStringList names = QelAbstractServerList::countryMap().keys();
        // Sorting makes the chosen country the alphabetically first name, whatever order
        // countryMap() returns its keys in.
        std::sort(names.begin(), names.end());
        s_country = names.first();
        QelDataLocal::saveSetting(COUNTRY_NAME, s_country);

        // Static so that the directory, and the ru.qm inside it that s_qm names, outlive this
        // function and stay until the program ends.
        static QTemporaryDir s_dir;
        const QDir dir(s_dir.path());
        QFile ts(dir.filePath("ru.ts"));
        ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
        // The context is named after the menu class, so the catalogue holds Russian text only for
        // "Settings" and "FAQ". Every other label stays in English even while the catalogue is
        // installed.
        ts.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"ru\">"
                 "<context><name>QelQmlModelSettings</name>"
                 "<message><source>Settings</source><translation>Настройки</translation></message>"
                 "<message><source>FAQ</source><translation>Вопросы</translation></message>"
                 "</context></TS>\n");
        ts.close();
        QProcess lrelease;
        // Compiles the .ts into a .qm with lrelease from PATH. If it does not finish within 60 s
        // or exits non-zero, the ASSERT returns early and s_qm stays empty.
        lrelease.start("lrelease", {dir.filePath("ru.ts"), "-qm", dir.filePath("ru.qm")});
        ASSERT_TRUE(lrelease.waitForFinished(60000) && lrelease.exitCode() == 0);
        s_qm = dir.filePath("ru.qm");
    }

    // One shared instance serves every test, so changes one test makes to its settings,
    // translators or callbacks carry into the tests after it.
    static Settings *menu() { return Settings::instance(); }
    static QString text(int row, const char *field) { return menu()->value(row, field).toString(); }
    // The version and the build date as the compiler writes it ("Dec  4 2026" for a one-digit day).
    static bool isVersionText(const QString &text)
    {
        // The day field accepts a space-padded or two-digit day, e.g. " 4" or "31", followed by a
        // four-digit year.
        static const QRegularExpression s_form(QStringLiteral("^7\\.7-66 [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$"));
        return s_form.match(text).hasMatch();
    }

    static QString s_country;
    static QString s_qm;
};
QString ModelsSettings::s_country;
QString ModelsSettings::s_qm;

TEST_F(ModelsSettings, BuildsTheMenuForTheAccountLogin)
{
    // The tester checks the model's consistency on every signal it emits during this test and
    // aborts on the first violation.
    Tester tester(menu(), Tester::FailureReportingMode::Fatal);
    ASSERT_EQ(menu()->rowCount(), 17);
    EXPECT_EQ(menu()->columnCount(), 5);
    // The menu is flat: no index has children.
    EXPECT_EQ(menu()->rowCount(menu()->index(0, 0)), 0);
    EXPECT_EQ(menu()->columnCount(menu()->index(0, 0)), 0);
    EXPECT_EQ(menu()->roleNames(),
              (QHash<int, QByteArray>{{0, "sid"}, {1, "textMain"}, {2, "textSub"}, {3, "icon"}, {4, "callback"}}));

    // The subtext of the country row is the map's value for the stored country name, and the test
    // needs it to be non-empty.
    const QString code = QelAbstractServerList::countryMap().value(s_country);
    ASSERT_FALSE(code.isEmpty());
    const struct {
        int sid;
        const char *textMain;
        QString textSub;
        const char *icon;
    } rows[] = {
        {Settings::SI_SPACER, "", "", "1"},
        {Settings::SI_TITLE, "Settings", "", "settings_icon"},
        {Settings::SI_LINK, "Your country", code, "settings_icon ic_location"},
        {Settings::SI_CHECKBOX, "Dark theme", "", "settings_icon ic_theme"},
        {Settings::SI_LINK, "Notification center", "", "settings_icon ic_notification"},
        {Settings::SI_TITLE, "Support", "", "settings_icon"},
        {Settings::SI_LINK, "Send bug report", "", "settings_icon ic_send-report"},
        {Settings::SI_BUTTON, "Telegram support bot", "", "settings_icon ic_bot"},
        {Settings::SI_BUTTON, "Share logs", "", "settings_icon ic_share_log"},
        {Settings::SI_TITLE, "Information", "", "settings_icon"},
        {Settings::SI_LINK, "Bug reports", "", "settings_icon ic_information_bug-report"},
        {Settings::SI_LINK, "FAQ", "", "ic_faq"},
        {Settings::SI_BUTTON, "Terms of use", "", "settings_icon ic_terms_policy"},
        {Settings::SI_BUTTON, "Privacy policy", "", "settings_icon ic_terms_policy"},
        {Settings::SI_BUTTONGRAY, "Version", "(version)", "settings_icon ic_version"},
        {Settings::SI_TITLE, "", "", "settings_icon"},
        {Settings::SI_TITLE, "", "", "settings_icon"},
    };
    for (int row = 0; row < 17; ++row) {
        SCOPED_TRACE(row);
        // every column answers with the row's fields
        EXPECT_EQ(menu()->data(menu()->index(row, 4), 0).toInt(), rows[row].sid);
        EXPECT_EQ(text(row, "textMain"), QString::fromUtf8(rows[row].textMain));
        // Row 14's subtext comes from the build, so only its form is checked.
        if (row == 14)
            EXPECT_TRUE(isVersionText(text(row, "textSub"))) << text(row, "textSub").toStdString();
        else
            EXPECT_EQ(text(row, "textSub"), rows[row].textSub);
        EXPECT_EQ(text(row, "icon"), QString::fromUtf8(rows[row].icon));
        // Spacer and title rows also carry a non-zero callback address.
        EXPECT_NE(menu()->value(row, "callback").toLongLong(), 0);
    }
    // unknown field names read the main text; rows and roles outside read nothing
    EXPECT_EQ(text(3, "key"), "Dark theme");
    EXPECT_EQ(text(3, "nope"), "Dark theme");
    // Row 17 is one past the end. Role 5 is past the last role, and an invalid index reads
    // nothing.
    EXPECT_FALSE(menu()->value(17, "sid").isValid());
    EXPECT_FALSE(menu()->value(-1, "icon").isValid());
    EXPECT_FALSE(menu()->data(menu()->index(0, 0), 5).isValid());
    EXPECT_FALSE(menu()->data(QModelIndex(), 1).isValid());
    EXPECT_EQ(menu()->property("notifier").toString(), QString());
}

TEST_F(ModelsSettings, RunsOnlyItsOwnCallbacks)
{
    // Created before any exec, so every emission from here on is counted.
    MenuSignals emitted(menu());
    // One entry per row. A null entry marks a spacer or title row that must emit nothing.
    const char *expected[] = {
        nullptr,          nullptr,        "sigCountry()",     "sigDarkTheme(bool)", "sigNotification()",
        nullptr,          "sigBugSend()", "sigTelegramBot()", "sigShareLog()",      nullptr,
        "sigBugReport()", "sigFaq()",     "sigTermsOfUse()",  "sigPrivacyPolicy()", "sigVersion()",
        nullptr,          nullptr};
    // Row 3 reads its state from the "checked" property of the object it is given.
    QObject checkbox;
    checkbox.setProperty("checked", true);
    // Starting at -1 and ending at 17 also covers one row on each side of the range. Through
    // invokeMethod by name, the test also requires exec to be reachable from the meta-object.
    for (int row = -1; row <= 17; ++row) {
        ASSERT_TRUE(QMetaObject::invokeMethod(menu(), "exec", Q_ARG(int, row), Q_ARG(QObject *, &checkbox)));
        const char *signal = row >= 0 && row < 17 ? expected[row] : nullptr;
        EXPECT_EQ(emitted.take(), signal ? QStringList{signal} : QStringList()) << row;
    }
    // take() cleared this spy in the loop, so it counts only the two calls that follow.
    QSignalSpy &dark = emitted.spy("sigDarkTheme(bool)");
    menu()->exec(3, &checkbox);
    checkbox.setProperty("checked", false);
    menu()->exec(3, &checkbox);
    ASSERT_EQ(dark.count(), 2);
    EXPECT_TRUE(dark.at(0).at(0).toBool());
    EXPECT_FALSE(dark.at(1).at(0).toBool());
    // without the checkbox there is no state to report
    menu()->exec(3);
    // The two are the dark-theme emissions above, which take() has not collected yet, so exec(3)
    // without a checkbox added nothing.
    EXPECT_EQ(emitted.take().size(), 2);
}

TEST_F(ModelsSettings, ItemsTakeBackOnlyRegisteredCallbacks)
{
    // Row 2 holds the country callback and row 1 the one a title row gets. A default item starts
    // with the latter.
    const qint64 country = menu()->value(2, "callback").toLongLong();
    const qint64 nothing = menu()->value(1, "callback").toLongLong();
    ASSERT_NE(country, nothing);
    Item item;
    EXPECT_EQ(item.get("sid").toInt(), 0);
    EXPECT_EQ(item.get("textMain").toString(), QString());
    EXPECT_EQ(item.get("callback").toLongLong(), nothing);
    EXPECT_FALSE(item.get("key").isValid());

    // an address the menu never registered is refused, whatever its form
    for (const QVariant &bad : {QVariant(12345), QVariant(country + 1), QVariant("0x1000"), QVariant()}) {
        item.set("callback", bad);
        EXPECT_EQ(item.get("callback").toLongLong(), nothing) << bad.toString().toStdString();
    }
    EXPECT_EQ(Item::knownCallback(12345), nullptr);
    // The same address, given as an unsigned 64-bit value the menu registered, is accepted.
    item.set("callback", QVariant::fromValue(quint64(country)));
    EXPECT_EQ(item.get("callback").toLongLong(), country);

    // fields by name, and copies that keep every field and the parent
    QObject parent;
    // The parent is set before copying and cleared from the original afterwards, so the checks
    // below show that copies keep a parent of their own.
    item.setParent(&parent);
    item.set("sid", 6);
    item.set("textMain", "main");
    item.set("textSub", "sub");
    item.set("icon", "ic");
    // Setting "key" has no effect: key() stays empty on the copies.
    item.set("key", "ignored");
    const Item copy(item);
    Item assigned;
    assigned = copy;
    item.setParent(nullptr);
    // The cast gives both pointers one type for the initializer list.
    for (const Item *it : {&copy, static_cast<const Item *>(&assigned)}) {
        EXPECT_EQ(it->parent(), &parent);
        EXPECT_EQ(it->get("sid").toInt(), 6);
        EXPECT_EQ(it->get("textMain").toString() + it->get("textSub").toString() + it->get("icon").toString(),
                  "mainsubic");
        EXPECT_EQ(it->get("callback").toLongLong(), country);
        EXPECT_EQ(it->key(), QString());
    }
}

TEST_F(ModelsSettings, RebuildsOnANewLoginMethodOrLanguage)
{
    Tester tester(menu(), Tester::FailureReportingMode::Fatal);
    QSignalSpy reset(menu(), &QAbstractItemModel::modelReset);
    QTranslator russian;
    ASSERT_TRUE(russian.load(s_qm));
    // Installing a translator also queues a language-change event, which the second half of this
    // test waits for.
    ASSERT_TRUE(QCoreApplication::installTranslator(&russian));

    // the same keywords: the labels are filled again, the menu is not rebuilt
    menu()->slotUpdateItemsList();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(text(1, "textMain"), "Settings");
    menu()->slotUpdateLabels(true);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(text(1, "textMain"), QStringLiteral("Настройки"));
    // Removing the catalogue does not refill the labels, so they stay Russian until the next
    // refill.
    QCoreApplication::removeTranslator(&russian);

    // with the certificate login the menu stays as it is
    QelDataLocal::saveSetting(SETTING_AUTHORIZATION, QStringLiteral("certificate"));
    // While the login is "certificate", the Russian FAQ label survives this call even though the
    // catalogue is gone. Between them, this call and the one after switching back add two resets.
    menu()->slotUpdateLabels(true);
    EXPECT_EQ(text(11, "textMain"), QStringLiteral("Вопросы"));
    QelDataLocal::saveSetting(SETTING_AUTHORIZATION, QStringLiteral("account"));
    menu()->slotUpdateItemsList();
    EXPECT_EQ(text(11, "textMain"), "FAQ");
    EXPECT_EQ(reset.count(), 4);

    // a new interface language arrives from the event loop, and is shown with a reset
    QSignalSpy retranslated(menu(), &Settings::languageChanged);
    // The Russian catalogue is what gets loaded, so French only triggers the change and the text
    // comes out Russian.
    ASSERT_TRUE(QCoreApplication::installTranslator(&russian));
    LanguageCtl::instance()->setLanguage(QLocale::French);
    // The signal is not emitted during setLanguage; wait() spins the event loop for up to 5 s
    // until it arrives, and it brings one reset with it.
    EXPECT_EQ(retranslated.count(), 0);
    ASSERT_TRUE(retranslated.wait(5000));
    EXPECT_EQ(retranslated.count(), 1);
    EXPECT_EQ(reset.count(), 5);
    EXPECT_EQ(text(1, "textMain"), QStringLiteral("Настройки"));
    // Retranslation keeps the generated version text and the country code.
    EXPECT_TRUE(isVersionText(text(14, "textSub")));
    EXPECT_EQ(text(2, "textSub"), QelAbstractServerList::countryMap().value(s_country));
    QCoreApplication::removeTranslator(&russian);
    LanguageCtl::instance()->setLanguage(QLocale::English);
    ASSERT_TRUE(retranslated.wait(5000));
    EXPECT_EQ(text(1, "textMain"), "Settings");
}

TEST_F(ModelsSettings, ShowsTheChosenCountry)
{
    Tester tester(menu(), Tester::FailureReportingMode::Fatal);
    QSignalSpy changed(menu(), &QAbstractItemModel::dataChanged);
    // A second country from the same map, read from the end of its key list.
    const QString other = QelAbstractServerList::countryMap().keys().last();
    const struct {
        QString name;
        QString code;
    } cases[] = {{other, QelAbstractServerList::countryMap().value(other)},
                 {QStringLiteral("Atlantis"), QString()},
                 {s_country, QelAbstractServerList::countryMap().value(s_country)}};
    for (const auto &c : cases) {
        changed.clear();
        QelDataLocal::saveSetting(COUNTRY_NAME, c.name);
        EXPECT_EQ(menu()->getCurrentCountryCode(), c.code);
        // Each change must emit exactly one dataChanged, whose first and last index are both row
        // 2.
        menu()->slotCountryChange();
        EXPECT_EQ(text(2, "textSub"), c.code) << c.name.toStdString();
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
        EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);
    }
    // no item of this menu is keyed for the routing mode
    QelDataLocal::saveSetting(SETTING_ROUEXC_MODE, true);
    changed.clear();
    menu()->slotRouExcModeUpdated();
    EXPECT_EQ(changed.count(), 0);
}

// Runs last: afterwards no model is left for the callbacks to emit on.
TEST_F(ModelsSettings, CallbacksOfAModelThatIsGoneDoNothing)
{
    QObject checkbox;
    checkbox.setProperty("checked", true);
    {
        Settings other;
        QSignalSpy country(&other, &Settings::sigCountry);
        menu()->exec(2); // the newest model is the one told
        // Leaving this scope destroys the model the callbacks are sent to. The loop below, over
        // every row of the singleton with a checked checkbox, then emits none of its signals.
        EXPECT_EQ(country.count(), 1);
    }
    MenuSignals emitted(menu());
    for (int row = 0; row < menu()->rowCount(); ++row)
        menu()->exec(row, &checkbox);
    EXPECT_EQ(emitted.take(), QStringList());
}
} // namespace

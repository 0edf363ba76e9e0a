// The interface-language controllers: stored choice, translations loaded from the
// application's resources, and the system language followed between starts.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "languagectl.h"
#include "fresh_settings.h"
#include "qeldatalocal.h"

namespace {
bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class ModelsLanguageCtl : public ::testing::Test
{
protected:
    // Builds a Russian translation of one text and offers it where the application's
    // own translations live.
    static void SetUpTestSuite()
    {
        useFreshSettingsStore();
        static QTemporaryDir s_dir;
        const QDir dir(s_dir.path());
        QFile ts(dir.filePath("ru.ts"));
        ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
        ts.write(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"ru\">"
            "<context><name>Probe</name><message><source>Hello</source>"
            "<translation>\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82</translation></message></context></TS>\n");
        ts.close();
        ASSERT_TRUE(run("lrelease", {dir.filePath("ru.ts"), "-qm", dir.filePath("ostrelClient_ru.qm")}));
        QFile qrc(dir.filePath("t.qrc"));
        ASSERT_TRUE(qrc.open(QIODevice::WriteOnly));
        qrc.write("<RCC><qresource prefix=\"/\"><file>ostrelClient_ru.qm</file></qresource></RCC>\n");
        qrc.close();
        ASSERT_TRUE(run("rcc", {"-binary", dir.filePath("t.qrc"), "-o", dir.filePath("t.rcc")}));
        ASSERT_TRUE(QResource::registerResource(dir.filePath("t.rcc")));
    }
    static QString hello() { return QCoreApplication::translate("Probe", "Hello"); }
};

TEST_F(ModelsLanguageCtl, ProcessLanguageStoredAndTranslated)
{
    LanguageCtl *ctl = LanguageCtl::instance();
    EXPECT_EQ(ctl->currentLanguage(), QLocale::English);
    LanguagesModel *model = ctl->listModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model->rowCount(), 8);
    EXPECT_EQ(model->language(7), QLocale::Khmer);
    EXPECT_EQ(ctl->model().value<LanguagesModel *>(), model);
    EXPECT_EQ(ctl->property("notifier").toString(), QString());

    QSignalSpy changed(ctl, &LanguageCtl::languageChanged);
    ctl->setLanguageIndex(2); // Russian
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(hello(), QStringLiteral("Привет"));
    ctl->setLanguage(QLocale::Russian); // already current and stored
    EXPECT_EQ(changed.count(), 1);

    // the stored form: one streamed byte array holding the decimal number
    QByteArray bytes;
    ASSERT_TRUE(QelDataLocal::instance()->loadEncryptedSettingString(QStringLiteral("language"), bytes));
    EXPECT_EQ(bytes, QByteArray::fromHex("000000023936"));

    // a row outside the model names no language: the choice and what is stored stay
    for (int row : {8, -1, 1000}) {
        ctl->setLanguageIndex(row);
        EXPECT_EQ(changed.count(), 1) << "row " << row;
        EXPECT_EQ(ctl->currentLanguage(), QLocale::Russian) << "row " << row;
        ASSERT_TRUE(QelDataLocal::instance()->loadEncryptedSettingString(QStringLiteral("language"), bytes));
        EXPECT_EQ(bytes, QByteArray::fromHex("000000023936")) << "row " << row;
    }

    // a model destroyed by its holder is built again
    delete model;
    ASSERT_NE(ctl->listModel(), nullptr);
    EXPECT_EQ(ctl->listModel()->rowCount(), 8);
}

TEST_F(ModelsLanguageCtl, AppControllerFollowsTheSystemLanguage)
{
    const QLocale::Language system = QLocale::system().language();
    const QString other = QStringLiteral("SysLanguage");
    QelDataLocal::removeSetting(other);
    LanguageSettings::save(QStringLiteral("language"), QLocale::Russian);
    {
        // a saved choice and no system language yet: the choice holds
        AppLanguageController app({QLocale::English, QLocale::Russian});
        EXPECT_EQ(app.currentLanguage(), QLocale::Russian);
        QLocale::Language storedSystem = QLocale::AnyLanguage;
        ASSERT_TRUE(LanguageSettings::load(other, storedSystem));
        EXPECT_EQ(storedSystem, system);
        QSignalSpy retranslated(&app, &AppLanguageController::appRetranslated);
        app.setCurrentLanguageIndex(0);
        EXPECT_EQ(retranslated.count(), 1);
        app.setCurrentLanguage(QLocale::English);
        EXPECT_EQ(retranslated.count(), 1);
        // rows outside its list change nothing, now or at the next start
        for (int row : {2, -1}) {
            app.setCurrentLanguageIndex(row);
            EXPECT_EQ(retranslated.count(), 1) << "row " << row;
            EXPECT_EQ(app.currentLanguage(), QLocale::English) << "row " << row;
        }
    }
    {
        // the same system language: the saved choice (English now) holds
        AppLanguageController app({QLocale::English, QLocale::Russian});
        EXPECT_EQ(app.currentLanguage(), QLocale::English);
    }
    // the system language changed since: the saved choice is dropped
    LanguageSettings::save(QStringLiteral("language"), QLocale::Russian);
    LanguageSettings::save(other, system == QLocale::Thai ? QLocale::Khmer : QLocale::Thai);
    AppLanguageController app({QLocale::Russian, system});
    EXPECT_EQ(app.currentLanguage(), system == QLocale::English ? QLocale::English : system);
    QLocale::Language saved = QLocale::AnyLanguage;
    EXPECT_FALSE(LanguageSettings::load(QStringLiteral("language"), saved));
}
} // namespace

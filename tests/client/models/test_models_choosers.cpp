// The FAQ, the certificate chooser and the country chooser.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "fresh_settings.h"
#include "qeldatalocal.h"
#include "qelqmlmodelchoosers.h"
#include "qelserverlist.h"
#include "qelsettingkeys.h"

namespace {
class ModelsChoosers : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useFreshSettingsStore(); }
};

TEST_F(ModelsChoosers, FaqLinkFollowsTheTheme)
{
    QelQmlModelFaq *faq = QelQmlModelFaq::instance();
    QAbstractItemModelTester tester(faq, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Role 257 is checked by name as "answer", and the reads below use raw role numbers: 256 is
    // the question text, as the check of row 2 shows, and 258 lies past the roles. Each of the
    // three rows has no child rows.
    ASSERT_EQ(faq->rowCount(), 3);
    EXPECT_EQ(faq->rowCount(faq->index(0)), 0);
    EXPECT_EQ(faq->roleNames().value(257), QByteArray("answer"));
    // Each theme value is paired with the style attribute the first answer must then hold: only
    // "DARK" and "dark" give the coloured link, so the theme is matched without regard to case,
    // and no theme, "light" or an unknown theme all give an empty style.
    const struct {
        QVariant theme;
        QString style;
    } cases[] = {{QVariant(), "style=\"\""},
                 {"DARK", "style=\"color: #80A0FF;\""},
                 {"dark", "style=\"color: #80A0FF;\""},
                 {"light", "style=\"\""},
                 {"blue", "style=\"\""}};
    for (const auto &c : cases) {
        // A case with no theme removes the setting instead of saving one, so the first case reads
        // the answer with no theme stored at all.
        if (c.theme.isValid())
            QelDataLocal::saveSetting(SETTING_THEME, c.theme);
        else
            QelDataLocal::removeSetting(SETTING_THEME);
        // The answer is read again after every change of the setting, so the model has to build
        // the link style from the current theme on each read and not once at construction.
        const QString answer = faq->data(faq->index(0), 257).toString();
        EXPECT_TRUE(answer.contains(c.style)) << c.theme.toString().toStdString();
        // No "%%" may be left in the answer for any theme, so the style is always filled into the
        // text.
        EXPECT_FALSE(answer.contains("%%"));
    }
    // The apostrophe is the typographic one, U+2019, not the ASCII quote.
    EXPECT_TRUE(faq->data(faq->index(0), 257).toString().contains(QStringLiteral("don\u2019t")));
    EXPECT_EQ(faq->data(faq->index(2), 256).toString(),
              QStringLiteral("Q: When will Ostrel be available on Playstore or F-Droid?"));
    // A role past the last one and row 3, one past the three rows, both read as an invalid
    // QVariant.
    EXPECT_FALSE(faq->data(faq->index(0), 258).isValid());
    EXPECT_FALSE(faq->data(faq->index(3), 256).isValid());
}

TEST_F(ModelsChoosers, CertificatePlaceholders)
{
    QelQmlModelChooseCert certs;
    QAbstractItemModelTester tester(&certs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QelQmlModelChooseCert again; // a second construction does not add rows
    // Sixteen rows in one column, named from 1, so row 15 reads "Certificate 16" under role 0
    // (Qt::DisplayRole), while role 1 (Qt::DecorationRole) reads invalid.
    ASSERT_EQ(certs.rowCount(), 16);
    EXPECT_EQ(certs.columnCount(), 1);
    EXPECT_EQ(certs.columnCount(certs.index(0, 0)), 0);
    EXPECT_EQ(certs.data(certs.index(15, 0), 0).toString(), QStringLiteral("Certificate 16"));
    EXPECT_FALSE(certs.data(certs.index(0, 0), 1).isValid());
    QSignalSpy reset(&certs, &QAbstractItemModel::modelReset);
    // slotSetup announces its reload as one model reset.
    certs.slotSetup();
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(ModelsChoosers, CountryFilterAndChoice)
{
    QelQmlModelChooseCountry model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With no filter the chooser shows exactly one row for each entry of the country map.
    const int all = QelAbstractServerList::countryMap().size();
    ASSERT_EQ(model.rowCount(), all);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.rowCount(model.index(0)), 0);

    // The expected filter result is built from the map: names starting with "ge" in any case,
    // sorted. At least two are needed, so that the country chosen last can later be seen moving to
    // the first row.
    QStringList expected;
    for (const QString &name : QelAbstractServerList::countryMap().keys())
        if (name.startsWith(QStringLiteral("ge"), Qt::CaseInsensitive))
            expected << name;
    std::sort(expected.begin(), expected.end());
    ASSERT_GE(expected.size(), 2);
    // The filter ignores case: "ge", "GE" and "gE" all leave the same rows.
    for (const QString &filter : {QStringLiteral("ge"), QStringLiteral("GE"), QStringLiteral("gE")}) {
        model.setRowFilter(filter);
        ASSERT_EQ(model.rowCount(), expected.size()) << filter.toStdString();
    }
    QSignalSpy current(&model, &QelQmlModelChooseCountry::currentChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString last = expected.last();
    // Choosing the last filtered country by name emits currentChanged once and ticks its row,
    // which reads true under role 1.
    model.setCurrent(last);
    EXPECT_EQ(current.count(), 1);
    EXPECT_TRUE(model.data(model.index(expected.size() - 1), 1).toBool());
    // Setting the filter again, in yet another spelling, reorders the rows so that the chosen
    // country shows in row 0. The "current" property reads the same as current().
    model.setRowFilter(QStringLiteral("Ge"));
    EXPECT_TRUE(model.data(model.index(0), 1).toBool()); // the chosen country comes first
    EXPECT_EQ(model.property("current").toInt(), model.current());

    // a row past the end clears the choice, and the row ticked so far is told
    changed.clear();
    // rowCount() is one past the last row, so it names no row.
    model.setCurrent(model.rowCount());
    EXPECT_EQ(model.current(), -1);
    ASSERT_EQ(changed.count(), 1);
    // The one dataChanged covers row 0, where the ticked country sat after the reordering.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_FALSE(model.data(model.index(0), 1).toBool());

    model.setCurrent(QStringLiteral("Nope"));
    EXPECT_EQ(model.current(), -1);
    model.setCurrent(0);
    EXPECT_NE(model.current(), -1);
    // Austria is in the map but does not start with "ge", so choosing it by name while that filter
    // holds leaves no choice.
    model.setCurrent(QStringLiteral("Austria")); // hidden by the filter
    EXPECT_EQ(model.current(), -1);
    model.setCurrent(QStringLiteral("Nope")); // unknown: nothing changes
    EXPECT_EQ(model.current(), -1);
    // Role 2 is past the roles the chooser answers.
    EXPECT_FALSE(model.data(model.index(0), 2).isValid());
}
} // namespace

// The list of interface languages.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "languagesmodel.h"

namespace {
TEST(ModelsLanguages, RowsNamesAndLookups)
{
    LanguagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Each non-empty append emits one rowsInserted, and the empty list emits none, so two signals
    // come. The second spans rows 1 to 2, taken from its first and last arguments.
    model.appendLanguage(QLocale::English);
    model.appendLanguages({QLocale::Russian, QLocale::Chinese});
    model.appendLanguages({});
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 2);
    ASSERT_EQ(model.rowCount(), 3);
    // a valid parent has no rows, as in every flat list
    EXPECT_EQ(model.rowCount(model.index(0)), 0);

    // The display role gives each language's own name, such as Russian written in Cyrillic.
    // Qt::EditRole and row 3 read invalid.
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("English"));
    EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Русский"));
    EXPECT_FALSE(model.data(model.index(0), Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(model.index(3)).isValid());

    const struct {
        int row;
        QLocale::Language expected;
    } rows[] = {{0, QLocale::English}, {2, QLocale::Chinese}, {3, QLocale::AnyLanguage}, {-1, QLocale::AnyLanguage}};
    for (const auto &c : rows)
        EXPECT_EQ(model.language(c.row), c.expected) << c.row;
    EXPECT_EQ(model.indexOf(QLocale::Chinese), 2);
    EXPECT_EQ(model.indexOf(QLocale::Thai), -1);
    EXPECT_TRUE(model.isExist(QLocale::Russian));
    EXPECT_FALSE(model.isExist(QLocale::Khmer));
}
} // namespace

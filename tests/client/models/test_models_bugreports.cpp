// The list of sent bug reports: newest first, following every change of the history
// with notifications that match the rows shown, and read back at the next start.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "qelbugreporthistory.h"
#include "qeldatalocal.h"
#include "qelqmlmodelbugreports.h"
#include "test_mode_settings.h"

namespace {
class ModelsBugReports : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useTestModeSettings(); }

    static QelBugReportHistory *history() { return QelDataLocal::instance()->bugReportHistory(); }
    // Row texts as the front end reads them by role name.
    static QStringList shown(const QelQmlModelBugReports *a_model, const QString &a_role = QStringLiteral("name"))
    {
        QStringList rows;
        for (int row = 0; row < a_model->rowCount(); ++row)
            rows << a_model->value(row, a_role).toString();
        return rows;
    }
    static QList<int> rowsOf(const QSignalSpy &a_spy)
    {
        QList<int> rows;
        for (const QList<QVariant> &args : a_spy)
            rows << args.at(1).toInt();
        return rows;
    }
};

TEST_F(ModelsBugReports, NewestFirstAndEveryChangeAnnouncedWhereItShows)
{
    if (restartedRun())
        GTEST_SKIP() << "the first start only";
    QelQmlModelBugReports *model = QelQmlModelBugReports::instance();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    ASSERT_EQ(model->rowCount(), 0);

    history()->slotNewReport("17");
    history()->slotNewReport("42");
    EXPECT_EQ(shown(model), QStringList({"Report #00042", "Report #00017"}));
    EXPECT_EQ(shown(model, "state"), QStringList({"unknown", "unknown"}));
    EXPECT_EQ(rowsOf(inserted), QList<int>({0, 0}));

    // The history names its last position for every new report; each is announced at
    // the row where it shows.
    const struct {
        const char *number;
        int row;
    } added[] = {{"57", 0}, {"30", 2}, {"5", 4}, {"30", -1}, {"0", -1}, {"x", -1}};
    for (const auto &c : added) {
        inserted.clear();
        history()->slotNewReport(c.number);
        EXPECT_EQ(rowsOf(inserted), c.row < 0 ? QList<int>() : QList<int>({c.row})) << c.number;
    }
    EXPECT_EQ(shown(model),
              QStringList({"Report #00057", "Report #00042", "Report #00030", "Report #00017", "Report #00005"}));

    // A removal is announced where the entry showed, whatever position its caller names.
    const struct {
        int number;
        int position;
        int row;
    } gone[] = {{42, 99, 1}, {5, -3, 3}, {1234, 0, -1}, {57, 0, 0}};
    for (const auto &c : gone) {
        removed.clear();
        history()->remove(c.number, c.position);
        EXPECT_EQ(rowsOf(removed), c.row < 0 ? QList<int>() : QList<int>({c.row})) << c.number;
    }
    EXPECT_EQ(shown(model), QStringList({"Report #00030", "Report #00017"}));

    // A status answer can bring a report the history did not hold.
    inserted.clear();
    changed.clear();
    history()->slotUpdateReportsStatus(R"([{"bugreport":"17","current_status":"in_progress"},
                                            {"bugreport":"99","current_status":"new"}])");
    EXPECT_EQ(rowsOf(inserted), QList<int>({0}));
    EXPECT_EQ(shown(model, "state"), QStringList({"new", "unknown", "in progress"}));
    EXPECT_EQ(changed.count(), 1);

    EXPECT_EQ(model->columnCount(), 1);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->columnCount(model->index(0, 0)), 0);
    const struct {
        int row;
        const char *role;
    } invalid[] = {{0, "nope"}, {0, ""}, {-1, "name"}, {3, "name"}, {1 << 30, "state"}};
    for (const auto &c : invalid)
        EXPECT_FALSE(model->value(c.row, c.role).isValid()) << c.row << " " << c.role;
    EXPECT_FALSE(model->data(model->index(0, 0), 2).isValid());

    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    model->slotSetup(); // the history holds entries: nothing to load
    EXPECT_EQ(reset.count(), 0);

    EXPECT_EQ(restartProgram("ModelsBugReports.ReadBackAtTheNextStart"), 0);
}

TEST_F(ModelsBugReports, ReadBackAtTheNextStart)
{
    if (!restartedRun())
        GTEST_SKIP() << "run by the first start as the next one";
    QelQmlModelBugReports *model = QelQmlModelBugReports::instance();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model->rowCount(), 0);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QMetaObject::invokeMethod(model, "slotSetup");
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(shown(model), QStringList({"Report #00099", "Report #00030", "Report #00017"}));
    EXPECT_EQ(shown(model, "state"), QStringList({"new", "unknown", "in progress"}));
}
} // namespace

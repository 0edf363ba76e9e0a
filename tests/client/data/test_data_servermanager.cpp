/*
 * Tests QelQmlServerManager, the shared manager that keeps a user-editable server list when
 * enabled. It merges imported servers with edits stored in a per-server custom part, and saves the
 * result under the "Servers" setting later, when disabled, or on quit. The ServerManagerDisabled
 * fixture checks import into QelSortedServerList and QelQmlModelFullServerList while management is
 * off. ServerManagerEnabled enables the manager after clearing the setting and disables it again
 * afterwards. The models are shared instances, so each fixture resets the current row or the
 * stored setting to keep tests apart.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include "qeldatalocal.h"
#include "qelqmlservermanager.h"

namespace {

QelServerInfo server(const QString &a_name, int a_ping, const QString &a_address = QString())
{
    // The location is taken from the name, the address defaults to the lower-cased name plus
    // ".example", and every server gets port 443 and quality 2.
    QelServerInfo s(QelServerInfo::locationOfName(a_name), a_name,
                    a_address.isEmpty() ? a_name.toLower() + ".example" : a_address, 443);
    s.setPing(a_ping);
    s.setConnQuality(QelServerInfo::ConnectionQuality(2));
    return s;
}

QVariantMap edit(const QString &a_address, const QString &a_name = QString())
{
    // Port 1194 is always included, and the name only when given.
    QVariantMap map{{"address", a_address}, {"port", 1194}};
    if (!a_name.isEmpty())
        map.insert("name", a_name);
    return map;
}

QStringList addresses(const QelQmlServerManager &a_manager)
{
    QStringList out;
    for (int i = 0; i < a_manager.size(); i++)
        out << a_manager.at(i).address();
    return out;
}

// Returns the custom part of the first element whose custom address matches, or an empty object
// when none does.
QJsonObject entryOf(const QJsonArray &a_array, const QString &a_address)
{
    for (const QJsonValue &v : a_array) {
        QJsonObject custom = v.toObject().value("custom").toObject();
        if (custom.value("address").toString() == a_address)
            return custom;
    }
    return QJsonObject();
}

class ServerManagerDisabled : public ::testing::Test
{
protected:
    void SetUp() override
    {
        full = QelQmlModelFullServerList::instance();
        // The full list is shared, so its current row is cleared before each test.
        full->setCurrent(-1);
    }
    QelQmlServerManager *manager = QelQmlServerManager::instance();
    QelQmlModelFullServerList *full = nullptr;
    // Spain is left unmeasured to show how import treats a -1 ping.
    const QelServerInfoList list{server("Germany.Berlin", 30), server("France.Paris", 10), server("Spain.Madrid", -1),
                                 server("Germany.Munich", 20)};
};

class ServerManagerEnabled : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName("Ostrel");
        QCoreApplication::setApplicationName("Ostrel");
        QelDataLocal::removeSetting("Servers");
        manager->setEnabled(true);
    }
    void TearDown() override
    {
        // Disabling writes any pending save first, and only then is the stored setting removed.
        manager->setEnabled(false);
        QelDataLocal::removeSetting("Servers");
    }
    QJsonArray stored() const { return QelDataLocal::getSetting("Servers").toJsonArray(); }

    QelQmlServerManager *manager = QelQmlServerManager::instance();
    const QelServerInfoList list{server("Germany.Berlin", 30), server("France.Paris", 10)};
};

} // namespace

TEST_F(ServerManagerDisabled, ImportFillsTheSortedListAndMarksUnmeasured)
{
    EXPECT_FALSE(manager->enabled());
    manager->importServers(&list);
    QelSortedServerList *sorted = QelSortedServerList::instance();
    ASSERT_EQ(sorted->size(), 4);
    EXPECT_EQ(sorted->at(0).name(), "France.Paris");
    EXPECT_EQ(sorted->at(3).name(), "Spain.Madrid");
    // Only the unmeasured server has its quality changed, to -1.
    EXPECT_EQ(sorted->at(3).connQuality(), -1) << "unmeasured gets an unknown quality";
    EXPECT_EQ(sorted->at(0).connQuality(), 2) << "others keep theirs";
    // Four automatic rows (Auto, France, Germany, Spain) sit above the four servers.
    EXPECT_EQ(full->size(), 4 + 4) << "Auto, France, Germany, Spain above the servers";
    // A null list leaves the sorted list as it was.
    manager->importServers(nullptr);
    EXPECT_EQ(sorted->size(), 4);
    manager->save();
    manager->load();
    // While management is off, editing calls return false and the manager holds no rows.
    EXPECT_FALSE(manager->append(edit("x")));
    EXPECT_FALSE(manager->replace(0, edit("x")));
    EXPECT_EQ(manager->size(), 0);
    EXPECT_FALSE(manager->at(0).isValid()) << "no managed list to read while management is off";
    EXPECT_FALSE(manager->_isServerWithAlreadyExists("france.paris.example"));
}

TEST_F(ServerManagerDisabled, ImportKeepsTheCurrentServerByName)
{
    manager->importServers(&list);
    full->setCurrent(full->indexOfName("Germany.Berlin"));
    ASSERT_EQ(full->currentServer().name(), "Germany.Berlin");

    QelServerInfoList reordered{server("Italy.Rome", 1), server("Germany.Berlin", 5), server("France.Paris", 10)};
    manager->importServers(&reordered);
    // The current row follows Berlin by name to its new position and shows the new ping of 5.
    EXPECT_EQ(full->currentServer().name(), "Germany.Berlin");
    EXPECT_EQ(full->currentServer().ping(), 5);

    QelServerInfoList without{server("Italy.Rome", 1), server("France.Paris", 10)};
    manager->importServers(&without);
    // When the current server is gone, the current row falls back to 0, the Auto row.
    EXPECT_EQ(full->current(), 0) << "a vanished server falls back to row 0";
    EXPECT_EQ(full->currentServer().name(), "Auto");

    full->setCurrent(full->indexOfName("Italy"));
    manager->importServers(&without);
    EXPECT_EQ(full->currentServer().name(), "Italy") << "a location row is found by its name too";
}

TEST_F(ServerManagerEnabled, ImportRemembersWhatTheUserRemoved)
{
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    // Enabling the manager replaces the default bridge of the full list.
    EXPECT_NE(full->bridge(), AbstractServerListModelBridge::getDefaultBridge());
    manager->importServers(&list);
    manager->importServers(&list);
    // Importing twice adds no duplicate rows, and rows follow ping: Paris at 10, then Berlin at
    // 30.
    EXPECT_EQ(addresses(*manager), QStringList({"france.paris.example", "germany.berlin.example"}));
    EXPECT_TRUE(manager->_isServerWithAlreadyExists("germany.berlin.example"));

    // Row 1 is Berlin; after removal a re-import keeps it out.
    manager->remove(1);
    manager->importServers(&list);
    EXPECT_EQ(addresses(*manager), QStringList({"france.paris.example"})) << "a removed service server stays out";
    // Rows outside the list are ignored.
    manager->remove(5);
    manager->remove(-1);

    QJsonArray array;
    manager->_toJson(array);
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array.at(0).toObject().value("Name").toString(), "France.Paris");
    // The removed service server is kept only as a custom member carrying the deleted flag.
    EXPECT_EQ(array.at(1).toObject().keys(), QStringList({"custom"})) << "the deleted one is a custom-only element";
    EXPECT_TRUE(entryOf(array, "germany.berlin.example").value("deleted").toBool());
}

TEST_F(ServerManagerEnabled, AppendRemoveReplaceAndFave)
{
    manager->importServers(&list);
    EXPECT_FALSE(manager->append(edit("france.paris.example"))) << "an address that is there";
    // Picks the row holding the Paris address instead of relying on its position.
    manager->remove(manager->at(0).address() == "france.paris.example" ? 0 : 1);
    // Appending a removed service address succeeds and clears both its custom and deleted flags.
    EXPECT_TRUE(manager->append(edit("france.paris.example", "France.Again"))) << "a removed one comes back";
    QJsonArray array;
    manager->_toJson(array);
    EXPECT_FALSE(entryOf(array, "france.paris.example").value("custom").toBool());
    EXPECT_FALSE(entryOf(array, "france.paris.example").value("deleted").toBool());

    EXPECT_TRUE(manager->append(edit("mine.example", "Home.Mine")));
    int mine = addresses(*manager).indexOf("mine.example");
    // Removing a hand-made server leaves no element for it.
    manager->remove(mine);
    array = QJsonArray();
    manager->_toJson(array);
    EXPECT_TRUE(entryOf(array, "mine.example").isEmpty()) << "a hand-made server is forgotten";

    int berlin = addresses(*manager).indexOf("germany.berlin.example");
    // Replacing keeps the row and takes the edit's port. The old service address is kept as a
    // deleted entry and the new address becomes a custom entry.
    EXPECT_TRUE(manager->replace(berlin, edit("berlin2.example", "Germany.Berlin2")));
    EXPECT_EQ(manager->at(berlin).address(), "berlin2.example") << "the row is kept";
    EXPECT_EQ(manager->at(berlin).port(), 1194);
    array = QJsonArray();
    manager->_toJson(array);
    EXPECT_TRUE(entryOf(array, "germany.berlin.example").value("deleted").toBool());
    EXPECT_TRUE(entryOf(array, "berlin2.example").value("custom").toBool());
    // Replacing onto an address still in the list, or into a row past the end, is refused.
    EXPECT_FALSE(manager->replace(berlin, edit("france.paris.example"))) << "onto a live address";
    EXPECT_FALSE(manager->replace(99, edit("z")));
    // Replacing a custom server's address again leaves no element under its previous address.
    EXPECT_TRUE(manager->replace(berlin, edit("berlin3.example")));
    array = QJsonArray();
    manager->_toJson(array);
    EXPECT_TRUE(entryOf(array, "berlin2.example").isEmpty()) << "a custom server moves with its address";
    EXPECT_TRUE(entryOf(array, "berlin3.example").value("custom").toBool());

    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    int joined = full->indexOfAddress("berlin3.example");
    // If the address is first found among the automatic rows, which point at chosen servers, the
    // manager row is used instead, placed after all automatic rows.
    joined = joined < full->bridge()->autoServerList()->rowCount()
                 ? full->bridge()->autoServerList()->rowCount() + berlin
                 : joined;
    EXPECT_EQ(full->data(full->index(joined), QelQmlServerManager::favorite), QVariant(false));
    // fave toggles the favorite role, and a second call turns it off again.
    manager->fave(berlin);
    EXPECT_EQ(full->data(full->index(joined), QelQmlServerManager::favorite), QVariant(true));
    manager->fave(berlin);
    EXPECT_EQ(full->data(full->index(joined), QelQmlServerManager::favorite), QVariant(false));
    EXPECT_FALSE(full->data(full->index(0), QelQmlServerManager::favorite).isValid()) << "automatic rows";
    // Role 386 is named "custom".
    EXPECT_EQ(full->roleNames().value(386), "custom");
}

TEST_F(ServerManagerEnabled, DisablingFlushesThePendingSaveAndRestoresTheDefaultLists)
{
    manager->importServers(&list);
    manager->fave(0);
    // A fave is not written at once.
    EXPECT_TRUE(stored().isEmpty()) << "edits are saved later";
    // Disabling writes the pending save and brings back the default bridge, whose full list is the
    // automatic rows plus the sorted list.
    manager->setEnabled(false);
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    EXPECT_EQ(full->bridge(), AbstractServerListModelBridge::getDefaultBridge());
    EXPECT_EQ(full->size(), full->bridge()->autoServerList()->rowCount() + QelSortedServerList::instance()->size());
    QJsonArray array = stored();
    ASSERT_EQ(array.size(), 2);
    EXPECT_TRUE(entryOf(array, "france.paris.example").value("favorite").toBool());

    // Reading the settings file directly as INI gives back the same array.
    QSettings reread(QelDataLocal::settings()->fileName(), QSettings::IniFormat);
    EXPECT_EQ(reread.value("Servers").toJsonArray(), array) << "the array survives the settings file";

    // Re-enabling loads the stored array, including the favorite on the first manager row, which
    // sits right after the automatic rows.
    manager->setEnabled(true);
    EXPECT_EQ(addresses(*manager), QStringList({"france.paris.example", "germany.berlin.example"}));
    EXPECT_EQ(full->data(full->index(full->bridge()->autoServerList()->rowCount()), QelQmlServerManager::favorite),
              QVariant(true));
}

TEST_F(ServerManagerEnabled, APendingEditIsSavedWhenTheProgramQuits)
{
    manager->importServers(&list);
    manager->fave(0);
    ASSERT_TRUE(stored().isEmpty());
    // Emitting aboutToQuit synchronously writes the pending edit.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(ServerManagerEnabled, RandomEditsSurviveTheStoredForm)
{
    // A fixed seed makes the 300 steps repeat on every run.
    QRandomGenerator rng(7);
    const QStringList hosts{"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"};
    // Only six hosts are drawn from, so appends, imports and replaces often hit addresses that are
    // already in use.
    const auto host = [&] { return hosts.at(int(rng.bounded(quint32(hosts.size())))); };
    for (int step = 0; step < 300; step++) {
        const int size = manager->size();
        const int row = size ? int(rng.bounded(quint32(size))) : 0;
        switch (rng.bounded(6)) {
        case 0: {
            QelServerInfoList batch;
            for (int n = 0; n < 3; n++)
                batch << server(QString("L%1.S%2").arg(rng.bounded(3)).arg(step), int(rng.bounded(100)) - 1, host());
            manager->importServers(&batch);
            break;
        }
        case 1:
            manager->append(edit(host(), QString("U.%1").arg(step)));
            break;
        case 2:
            manager->remove(row);
            break;
        case 3:
            manager->fave(row);
            break;
        case 4:
            manager->replace(row, edit(host()));
            break;
        default:
            // A replace map without an address changes only the name and the favorite flag.
            manager->replace(row, QVariantMap{{"name", QString("N.%1").arg(step)}, {"favorite", true}});
            break;
        }
        QJsonArray first;
        manager->_toJson(first);
        manager->_fromJson(first);
        QJsonArray second;
        manager->_toJson(second);
        // Writing, reading and writing again must give identical text after every step.
        ASSERT_EQ(QJsonDocument(second).toJson(), QJsonDocument(first).toJson()) << "step " << step;
        QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
        // The full list must always be the automatic rows plus the manager rows.
        ASSERT_EQ(full->size(), full->bridge()->autoServerList()->rowCount() + manager->size());
    }
}

TEST_F(ServerManagerEnabled, ReadingDropsElementsWithoutAddress)
{
    QJsonArray array{
        QJsonObject{{"Address", "a.example"},
                    {"Name", "A.a"},
                    {"Port", 1},
                    {"custom", QJsonObject{{"address", "a.example"}, {"favorite", true}}}},
        QJsonObject{{"Address", "b.example"}, {"Name", "B.b"}, {"Port", 1}, {"custom", QJsonObject{}}},
        QJsonObject{{"custom", QJsonObject{{"address", "gone.example"}, {"deleted", true}}}},
        QJsonObject{{"custom", QJsonObject{{"address", ""}}}},
        QJsonObject{{"other", 1}},
        QJsonValue(7),
    };
    // Only elements whose custom part has an address give rows: b, which has service fields but an
    // empty custom part, is dropped. The deleted "gone.example" is kept without a row, and the
    // empty address, the object without custom and the number are dropped.
    manager->_fromJson(array);
    EXPECT_EQ(addresses(*manager), QStringList({"a.example"}));
    QJsonArray back;
    manager->_toJson(back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(entryOf(back, "gone.example").value("deleted").toBool());
    // The custom part of a.example had no port, so it reads back as 0.
    EXPECT_EQ(entryOf(back, "a.example").value("port").toInt(), 0);

    // _hardReset empties the list and the stored setting.
    manager->_hardReset();
    EXPECT_EQ(manager->size(), 0);
    EXPECT_EQ(stored(), QJsonArray());
}

TEST_F(ServerManagerEnabled, ExportAndImportTheFile)
{
    manager->importServers(&list);
    manager->fave(1);
    QTemporaryDir dir;
    const QString path = dir.filePath("servers.json");
    manager->saveTo(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonArray exported = QJsonDocument::fromJson(file.readAll()).array();
    EXPECT_EQ(exported.size(), 2);

    manager->_hardReset();
    const struct {
        QByteArray content;
        // A non-array object, unparsable text and a file that does not exist are each expected to
        // leave the current list unchanged.
        bool write;
    } rejected[] = {{"{\"not\": \"an array\"}", true}, {"garbage", true}, {"", false}};
    for (const auto &r : rejected) {
        const QString bad = dir.filePath("bad.json");
        QFile::remove(bad);
        if (r.write) {
            QFile out(bad);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(r.content);
        }
        manager->append(edit("keep.example", "Keep.Me"));
        manager->loadFrom(bad);
        EXPECT_EQ(addresses(*manager), QStringList({"keep.example"})) << r.content.constData();
        manager->_hardReset();
    }

    manager->loadFrom(path);
    // Loading the exported file restores both rows and writes out an array equal to the exported
    // one.
    EXPECT_EQ(addresses(*manager), QStringList({"france.paris.example", "germany.berlin.example"}));
    QJsonArray again;
    manager->_toJson(again);
    EXPECT_EQ(again, exported);

    // Saving into a directory that does not exist creates no file.
    manager->saveTo(dir.filePath("missing/dir/out.json"));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/dir/out.json")));
}

TEST(CustomServerData, JsonAndTextForms)
{
    CustomServerData data(QJsonObject{
        {"address", "h.example"}, {"port", 70000}, {"favorite", true}, {"deleted", "yes"}, {"custom", true}});
    EXPECT_EQ(data.address(), "h.example");
    // The port keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(data.port(), 4464);
    EXPECT_TRUE(data.favorite());
    // A flag given as a string reads as false.
    EXPECT_FALSE(data.deleted()) << "a mistyped flag reads as false";
    EXPECT_TRUE(data.custom());
    // The text from toString builds an equal object, holding five members.
    CustomServerData back(data.toString());
    EXPECT_EQ(back.toJson(), data.toJson());
    EXPECT_EQ(data.toJson().size(), 5);
    // Built from a server, only address and port are taken, and all three flags are false.
    CustomServerData fromServer(QelServerInfo("L", "L.x", "addr", 9));
    EXPECT_EQ(fromServer.port(), 9);
    EXPECT_FALSE(fromServer.favorite() || fromServer.deleted() || fromServer.custom());
    // Assigning an object replaces every field, so the port not given becomes 0.
    fromServer = QJsonObject{{"address", "z"}};
    EXPECT_EQ(fromServer.address(), "z");
    EXPECT_EQ(fromServer.port(), 0);
}

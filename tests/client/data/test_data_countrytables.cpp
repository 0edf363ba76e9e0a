/*
 * Checks two country-name tables against exact entry counts and sample lookups. The server-list
 * table is a hash keyed by names with only the first letter capitalised, and several aliases can
 * share one code (both "Usa" and "United states" give US). The server list's countryMap is that
 * same object. The servers-data table is an ordered map with proper spellings and accents.
 */
#include <gtest/gtest.h>

#include "qelcountrytables.h"
#include "qelserverlist.h"

TEST(CountryTables, ServerListTableLookups)
{
    const QHash<QString, QString> &map = QelCountryTables::serverListCountries();
    EXPECT_EQ(map.size(), 213);
    EXPECT_EQ(&QelAbstractServerList::countryMap(), &map);
    const struct {
        const char *name;
        const char *code;
    } hits[] = {
        {"Congo", "CG"},
        {"Afganistan", "AF"},
        {"Brutan", "BT"},
        {"Usa", "US"},
        {"United states", "US"},
        {"England", "GB"},
        {"Malvinas", "FK"},
        {"Korea", "KP"},
        {"Republic of korea", "KR"},
        {"Europe", "EU"},
        {"Nederlandse antillen", "AN"},
        {"Cote d'ivoire", "CI"},
        {"Andorra", "AD"},
        {"Zimbabwe", "ZW"},
    };
    for (const auto &h : hits)
        EXPECT_EQ(map.value(h.name), h.code) << h.name;
    // Keys are exact: other spellings, other letter case and the empty string all miss.
    for (const char *miss : {"Afghanistan", "usa", "USA", "germany", ""})
        EXPECT_FALSE(map.contains(miss)) << miss;
}

TEST(CountryTables, ServersDataTableLookups)
{
    const QMap<QString, QString> &map = QelCountryTables::serversDataCountries();
    EXPECT_EQ(map.size(), 209);
    QSet<QString> codes;
    for (const QString &code : map)
        codes.insert(code);
    // Collecting the codes into a set shows that no two names in this table share a code.
    EXPECT_EQ(codes.size(), 209) << "one name per code";
    EXPECT_EQ(map.value(QString::fromUtf8("\xC3\x85land Islands")), "AX");
    EXPECT_EQ(map.value(QString::fromUtf8("C\xC3\xB4te d'Ivoire")), "CI");
    EXPECT_EQ(map.value("Congo (Democratic Republic of the Congo)"), "CD");
    EXPECT_EQ(map.value("Congo"), "CG");
    EXPECT_EQ(map.value("Afghanistan"), "AF");
    EXPECT_FALSE(map.contains("Afganistan"));
    EXPECT_FALSE(map.contains("afghanistan"));
}

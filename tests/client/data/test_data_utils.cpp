// Stateless helpers: version and size texts, digits, e-mail pattern, language names,
// file text, screen facts and the names of the single-instance objects.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "screeninfo.h"
#include "singlerunapplication.h"
#include "utils.h"

TEST(DataUtils, SplitsVersionTexts)
{
    struct Case {
        const char *version;
        int major, minor, build;
    };
    // A missing or non-numeric part reads as 0, and text past the build part is ignored, so
    // 3.4-5-6.9 gives 3, 4 and 5.
    const Case cases[] = {
        {"7.7-66", 7, 7, 66}, {"7", 7, 0, 0},     {"1.2", 1, 2, 0},       {".5-", 0, 5, 0},
        {"", 0, 0, 0},        {"x.y-z", 0, 0, 0}, {"3.4-5-6.9", 3, 4, 5},
    };
    for (const Case &c : cases) {
        const QString v = QString::fromLatin1(c.version);
        EXPECT_EQ(Utils::getNumberVersion(v, Utils::Major), c.major) << c.version;
        EXPECT_EQ(Utils::getNumberVersion(v, Utils::Minor), c.minor) << c.version;
        EXPECT_EQ(Utils::getNumberVersion(v, Utils::Build), c.build) << c.version;
    }
    // A type value outside Major, Minor and Build gives 0.
    EXPECT_EQ(Utils::getNumberVersion(QStringLiteral("7.7-66"), static_cast<Utils::TypeVersion>(3)), 0);
}

TEST(DataUtils, WritesByteSizesInBinaryUnits)
{
    struct Case {
        quint64 bytes;
        const char *text;
    };
    // Below 1024 the count is written whole with bytes. From 1024 up, each step divides by 1024
    // and the value is written with three decimals. Tb is the last unit, so 5 × 1024 Tb shows as
    // 5120.000 Tb.
    const Case cases[] = {
        {0, "0 bytes"},
        {1000, "1000 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.000 Kb"},
        {1536, "1.500 Kb"},
        {1048576, "1.000 Mb"},
        {1073741824, "1.000 Gb"},
        {1099511627776ULL, "1.000 Tb"},
        {5ULL * 1099511627776ULL * 1024ULL, "5120.000 Tb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utils::convertByte(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(DataUtils, ReadsTheFirstRunOfDigits)
{
    struct Case {
        const char *text;
        int value;
    };
    // Only the first run of digits counts. ab12c34 gives 12 and 007 gives 7. The minus sign of -5
    // is dropped, and text without digits gives 0.
    const Case cases[] = {{"ab12c34", 12}, {"x", 0}, {"", 0}, {"007", 7}, {"-5", 5}};
    for (const Case &c : cases)
        EXPECT_EQ(Utils::toIntValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(DataUtils, MatchesEmailAddresses)
{
    struct Case {
        const char *text;
        bool matches;
    };
    const Case cases[] = {
        {"user@example.com", true}, {"First.Last+tag@Mail.Example.ORG", true},
        {"a_b%c-d@x-y.io", true},   {"user@example", false},
        {"@example.com", false},    {"user example.com", false},
        {"user@example.c", false},
    };
    const QRegularExpression pattern = Utils::regularEmail();
    for (const Case &c : cases)
        EXPECT_EQ(pattern.match(QString::fromLatin1(c.text)).hasMatch(), c.matches) << c.text;
}

TEST(DataUtils, NamesLanguagesInTheirOwnWords)
{
    struct Case {
        QLocale::Language language;
        const char *name;
    };
    // German has no native name here and gives an empty string.
    const Case cases[] = {
        {QLocale::English, "English"},  {QLocale::Chinese, "中文"},
        {QLocale::Russian, "Русский"},  {QLocale::Ukrainian, "Український"},
        {QLocale::French, "Française"}, {QLocale::Korean, "한국어"},
        {QLocale::Thai, "ไทย"},         {QLocale::Khmer, "ខ្មែរ"},
        {QLocale::German, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utils::toNativeLanguageName(c.language), QString::fromUtf8(c.name)) << c.language;
    // The expected OS name and shell values hold only for a Linux build.
    EXPECT_EQ(Utils::getOSName(), QStringLiteral("linux"));
    EXPECT_EQ(cShellPath, QStringLiteral("sh"));
    EXPECT_EQ(cShellPathArgs, QStringLiteral("-c"));
}

TEST(DataUtils, ReadsFileTextUpToTheFirstZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("text")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 11 bytes are the 6 of héllo in UTF-8, a zero, and rest; reading stops at the zero.
    file.write(QByteArray("héllo\0rest", 11));
    file.close();
    EXPECT_EQ(Utils::getTextFromFile(file.fileName()), QString::fromUtf8("héllo"));
    // A file that cannot be read gives a null string.
    EXPECT_EQ(Utils::getTextFromFile(dir.filePath(QStringLiteral("missing"))), QString());
}

TEST(DataUtils, ScreenFacts)
{
    EXPECT_EQ(ScreenInfo::getWindowSizeInPoints(), QSize(428, 926));
    EXPECT_EQ(ScreenInfo::currentRotation(), ScreenInfo::Vertical);
    // The rotation is static state, so later tests in the same process see Horizontal.
    ScreenInfo::setCurrentRotation(ScreenInfo::Horizontal);
    EXPECT_EQ(ScreenInfo::currentRotation(), ScreenInfo::Horizontal);
    EXPECT_EQ(ScreenInfo::allRotations(), (QList<ScreenInfo::Rotation>{ScreenInfo::Horizontal, ScreenInfo::Vertical}));
}

// The graphical edition derives the same names; they must never drift.
TEST(DataUtils, SingleInstanceObjectNamesArePinned)
{
    // One application name with two different keys gives two different fixed names.
    EXPECT_EQ(SingleRunApplication::generateKeyHash(QStringLiteral("Ostrel"), QStringLiteral("memLockKey")),
              QStringLiteral("054b3a6ca3f7e61587170108ddfcb4b3a152b2ed"));
    EXPECT_EQ(SingleRunApplication::generateKeyHash(QStringLiteral("Ostrel"), QStringLiteral("sharedmemKey")),
              QStringLiteral("9084587d127346eb7a9d4837a86cdabbbe530f88"));
}

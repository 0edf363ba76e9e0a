// The ZIP reader and writer: the layout they write, interop both ways with Debian's
// zip/unzip/zipinfo and Python's zipfile, and extraction of hostile archives.
#include "qelzip.h"
#include "qelzip_p.h"
#include "qt_log_capture.h"
#include "zip_test_support.h"

#include <QBuffer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace QelZip;

namespace {

// Runs `fill` against a writer over an in-memory buffer and returns the finished archive bytes.
// The inner scope ends the writer before the array is returned. close() is what appends the
// central directory and the end record, so status is checked only after it.
QByteArray packToBytes(const std::function<void(PackZip &)> &fill)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    {
        PackZip zip(&buffer);
        fill(zip);
        zip.close();
        EXPECT_EQ(zip.status(), NoError);
    }
    return bytes;
}

// Owner, group and other bits (the user bits depend on who asks).
const int c_modeBits = 0x7077;

// Gives a byte pointer into the archive at `offset` for readUInt/readUShort. Callers must keep
// offset plus field width inside the array, which is why tests assert the archive size first or
// take offsets from centralOffset.
const uchar *u(const QByteArray &b, int offset) { return reinterpret_cast<const uchar *>(b.constData()) + offset; }

// The offset of the first central header of an archive in memory.
int centralOffset(const QByteArray &archive) { return archive.indexOf(QByteArray("PK\x01\x02", 4)); }

// Reads names, data (latin-1), modes and flags of every entry with Python's zipfile.
QJsonObject pythonView(const QString &path)
{
    // The script prints JSON. testzip() gives null when every CRC matches. The mode is
    // external_attr shifted right by 16. Data is decoded as latin-1 so that any byte, including
    // 0x00 and 0xff, survives as one character.
    const ToolResult r = runPython(QStringLiteral(R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
out = {"bad": z.testzip(), "entries": {}}
for i in z.infolist():
    out["entries"][i.filename] = {"data": z.read(i).decode("latin-1"), "mode": i.external_attr >> 16,
        "flag": i.flag_bits, "system": i.create_system, "made": i.create_version,
        "needed": i.extract_version, "method": i.compress_type}
print(json.dumps(out))
)"),
                                   {path});
    // A non-zero exit, such as zipfile rejecting the archive, fails the test with Python's stderr,
    // and the returned object is then empty.
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

using ZipTest = ScratchTest;

} // namespace

// Checks fixed ZIP offsets: a 30-byte local header, then the 9-byte name "hello.txt", then the
// compressed data. The 46-byte central header therefore starts at 39 plus the compressed size, and
// the 22-byte end record closes the file.
TEST_F(ZipTest, ZipWriter_OneFileHasTheDocumentedLayout)
{
    const QByteArray data("hello, archive");
    const QByteArray archive = packToBytes([&](PackZip &z) { z.addFile(QStringLiteral("hello.txt"), data); });

    // This is the smallest possible archive of one entry, and it guards every fixed offset read
    // below.
    ASSERT_GE(archive.size(), 30 + 46 + 22);
    EXPECT_EQ(readUInt(u(archive, 0)), c_localHeaderSignature);
    // Offset 18 of the local header holds the compressed size, which deflate makes hard to
    // predict, so the expected central offset is derived from it.
    const quint32 compressedSize = readUInt(u(archive, 18));
    const int central = 30 + 9 + int(compressedSize);
    ASSERT_EQ(centralOffset(archive), central) << "the central directory follows the data";
    // Version made by 0x0300 is host 3 with spec 0, which Python reports below as system 3 and
    // made 0. Version needed 20 shows in zipinfo as 2.0.
    EXPECT_EQ(readUShort(u(archive, central + 4)), 0x0300);
    EXPECT_EQ(readUShort(u(archive, central + 6)), 20);
    // Flag 0x0800 marks the name as UTF-8. Method 8 (deflate) for only 14 bytes shows that the
    // writer's default policy compresses even short data.
    EXPECT_EQ(readUShort(u(archive, central + 8)), 0x0800);
    EXPECT_EQ(readUShort(u(archive, central + 10)), 8);
    // The CRC-32 of the 14 uncompressed bytes is computed independently with zlib.
    EXPECT_EQ(readUInt(u(archive, central + 16)), quint32(crc32(0, reinterpret_cast<const Bytef *>(data.data()), 14)));
    EXPECT_EQ(readUInt(u(archive, central + 24)), quint32(data.size()));
    // External attributes carry the Unix mode in their high 16 bits: 0x8180 is 0100600, a regular
    // file with owner read and write. The local header offset at +42 is 0 for the only entry.
    EXPECT_EQ(readUInt(u(archive, central + 38)), 0x81800000u);
    EXPECT_EQ(readUInt(u(archive, central + 42)), 0u);
    // The end record has no comment, so it fills exactly the last 22 bytes. Its field at +10 is
    // the total entry count, +12 the directory size and +16 the directory start, so the size must
    // equal eod minus central.
    const int eod = archive.size() - 22;
    EXPECT_EQ(readUInt(u(archive, eod)), c_endOfDirectorySignature);
    EXPECT_EQ(readUShort(u(archive, eod + 10)), 1);
    EXPECT_EQ(readUInt(u(archive, eod + 16)), quint32(central));
    EXPECT_EQ(readUInt(u(archive, eod + 12)), quint32(eod - central));

    // The same bytes then go to outside readers: unzip -t checks data and CRCs, zipinfo reports
    // host and version, and Python's view must agree with the header fields read above.
    const QString path = save(QStringLiteral("one.zip"), archive);
    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), path}).exitCode, 0);
    const ToolResult info = runTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), path});
    EXPECT_TRUE(info.out.contains("file system or operating system of origin:      Unix")) << info.out.constData();
    EXPECT_TRUE(info.out.contains("minimum software version required to extract:   2.0")) << info.out.constData();
    const QJsonObject py = pythonView(path);
    EXPECT_TRUE(py.value(QStringLiteral("bad")).isNull());
    const QJsonObject e = py.value(QStringLiteral("entries")).toObject().value(QStringLiteral("hello.txt")).toObject();
    EXPECT_EQ(e.value(QStringLiteral("data")).toString(), QString::fromLatin1(data));
    EXPECT_EQ(e.value(QStringLiteral("mode")).toInt(), 0100600);
    EXPECT_EQ(e.value(QStringLiteral("flag")).toInt(), 0x800);
    EXPECT_EQ(e.value(QStringLiteral("system")).toInt(), 3);
    EXPECT_EQ(e.value(QStringLiteral("made")).toInt(), 0);
    EXPECT_EQ(e.value(QStringLiteral("needed")).toInt(), 20);
}

TEST_F(ZipTest, ZipWriter_CompressionPolicyAndModesShowInTheCentralHeader)
{
    // `method` is the expected central-header method and `mode` the expected high 16 bits of the
    // external attributes.
    struct Case {
        CompressionPolicy policy;
        int size;
        QFile::Permissions permissions;
        int method;
        quint32 mode;
    } cases[] = {
        {AutoCompress, 63, QFile::ReadOwner | QFile::WriteOwner, 0, 0100600},
        {AutoCompress, 64, QFile::ReadOwner | QFile::WriteOwner, 8, 0100600},
        {NeverCompress, 1000, QFile::ReadOwner, 0, 0100400},
        {AlwaysCompress, 1, QFile::ReadOwner | QFile::ExeOwner, 8, 0100500},
        {AlwaysCompress, 10, QFile::ReadUser | QFile::ReadGroup | QFile::ExeGroup | QFile::WriteOther, 8, 0100452},
    };
    // Each case packs one entry "f" of `size` 'x' bytes. AutoCompress stores 63 bytes and deflates
    // 64, NeverCompress stores even 1000 compressible bytes, and AlwaysCompress deflates a single
    // byte. In the last case ReadUser lands on the owner read bit: 0452 is owner r, group r-x,
    // other w.
    for (const Case &c : cases) {
        const QByteArray archive = packToBytes([&](PackZip &z) {
            z.setCompressionPolicy(c.policy);
            z.setCreationPermissions(c.permissions);
            z.addFile(QStringLiteral("f"), QByteArray(c.size, 'x'));
        });
        const int central = centralOffset(archive);
        ASSERT_GT(central, 0);
        EXPECT_EQ(readUShort(u(archive, central + 10)), c.method) << "policy " << c.policy << " size " << c.size;
        // A stored entry must have its compressed size (+20) equal to the input size; deflated
        // sizes vary, so they are not checked.
        if (c.method == 0) {
            EXPECT_EQ(readUInt(u(archive, central + 20)), quint32(c.size));
        }
        EXPECT_EQ(readUInt(u(archive, central + 38)) >> 16, c.mode) << "permissions " << int(c.permissions);
    }
}

TEST_F(ZipTest, ZipRoundTrip_OurArchiveReadsTheSameInUnzipPythonAndOurReader)
{
    const QByteArray text = QByteArray("line of a log file\n").repeated(200);
    const QByteArray archive = packToBytes([&](PackZip &z) {
        // Permissions are taken at each add call. The directory therefore gets rwx (040700 below),
        // while later entries get rw (0100600, and 0120600 for the link).
        z.setCreationPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        z.addDirectory(QStringLiteral("d"));
        z.setCreationPermissions(QFile::ReadOwner | QFile::WriteOwner);
        z.addFile(QStringLiteral("d/log.txt"), text);
        z.setCompressionPolicy(NeverCompress);
        z.addFile(QStringLiteral("stored.bin"), QByteArray("\x00\x01\x02\xff", 4));
        z.setCompressionPolicy(AlwaysCompress);
        z.addFile(QStringLiteral("größe-ü.txt"), QByteArray("utf-8 name"));
        z.addSymLink(QStringLiteral("ln"), QStringLiteral("d/log.txt"));
    });
    const QString path = save(QStringLiteral("rt.zip"), archive);

    const ToolResult test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
    EXPECT_EQ(test.exitCode, 0) << test.out.constData();
    const QString out = scratch(QStringLiteral("unzipped"));
    // unzip runs in a UTF-8 locale so that the name "größe-ü.txt" is written under the same bytes
    // the read below uses.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    ASSERT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-q"), path, QStringLiteral("-d"), out}, QString(), env)
                  .exitCode,
              0);
    EXPECT_EQ(readAllOf(out + QStringLiteral("/d/log.txt")), text);
    EXPECT_EQ(readAllOf(out + QStringLiteral("/stored.bin")), QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(readAllOf(out + QStringLiteral("/größe-ü.txt")), QByteArray("utf-8 name"));
    // The link stores the relative target "d/log.txt", which QFileInfo resolves to an absolute
    // path inside the extraction folder.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/ln")).symLinkTarget(), out + QStringLiteral("/d/log.txt"));

    const QJsonObject entries = pythonView(path).value(QStringLiteral("entries")).toObject();
    // QJsonObject keeps its keys sorted, so this list is alphabetical, not archive order. In
    // Python's view the directory keeps its trailing slash.
    EXPECT_EQ(entries.keys(), (QStringList{"d/", "d/log.txt", "größe-ü.txt", "ln", "stored.bin"}));
    EXPECT_EQ(entries.value(QStringLiteral("ln")).toObject().value(QStringLiteral("mode")).toInt(), 0120600);
    EXPECT_EQ(entries.value(QStringLiteral("d/")).toObject().value(QStringLiteral("mode")).toInt(), 040700);

    // Our reader keeps archive order (directory first, link last) and drops the directory's
    // trailing slash. fileData on a link returns the link's target text.
    UnpackZip reader(path, QIODevice::ReadOnly);
    ASSERT_EQ(reader.count(), 5);
    EXPECT_TRUE(reader.entryInfoAt(0).isDir);
    EXPECT_EQ(reader.entryInfoAt(0).filePath, QStringLiteral("d"));
    EXPECT_TRUE(reader.entryInfoAt(4).isSymLink);
    EXPECT_EQ(reader.entryInfoAt(1).size, text.size());
    EXPECT_EQ(reader.fileData(QStringLiteral("größe-ü.txt")), QByteArray("utf-8 name"));
    EXPECT_EQ(reader.fileData(QStringLiteral("ln")), QByteArray("d/log.txt"));
    const QString mine = scratch(QStringLiteral("ours"));
    ASSERT_TRUE(reader.extractAll(mine));
    EXPECT_EQ(readAllOf(mine + QStringLiteral("/d/log.txt")), text);
    EXPECT_EQ(QFileInfo(mine + QStringLiteral("/ln")).symLinkTarget(), mine + QStringLiteral("/d/log.txt"));
}

TEST_F(ZipTest, ZipReader_ReadsArchivesOfDebianZipAndPython)
{
    struct Case {
        const char *archive;
        const char *entry;
        QByteArray data;
    } cases[] = {
        {"zip_default.zip", "a.txt", QByteArray("hello from zip\n").repeated(20)},
        {"zip_default.zip", "dir/sub/f.txt", "nested file\n"},
        {"zip_stored.zip", "a.txt", QByteArray("hello from zip\n").repeated(20)},
        {"zip_symlink.zip", "link", "a.txt"},
        {"zip_nodirs.zip", "dir/sub/f.txt", "nested file\n"},
        {"zip_comment.zip", "a.txt", QByteArray("hello from zip\n").repeated(20)},
        {"py_plain.zip", "a/b.txt", "python data\n"},
        {"version0314.zip", "one.txt", QByteArray("one entry, deflated, long enough ").repeated(4)},
    };
    // Each archive made by the outside tools must open without error, give the named entry's exact
    // bytes, and extract completely into its own scratch folder.
    for (const Case &c : cases) {
        UnpackZip zip(zipFixture(QLatin1String(c.archive)), QIODevice::ReadOnly);
        EXPECT_EQ(zip.status(), NoError);
        EXPECT_EQ(zip.fileData(QLatin1String(c.entry)), c.data) << c.archive << " " << c.entry;
        const QString out = scratch(QLatin1String(c.archive));
        EXPECT_TRUE(zip.extractAll(out)) << c.archive;
    }
    // The symlink fixture holds two entries with the link first. In zip_default the second entry
    // is a directory, listed without its trailing slash.
    UnpackZip links(zipFixture(QStringLiteral("zip_symlink.zip")), QIODevice::ReadOnly);
    ASSERT_EQ(links.count(), 2);
    EXPECT_TRUE(links.entryInfoAt(0).isSymLink);
    UnpackZip dirs(zipFixture(QStringLiteral("zip_default.zip")), QIODevice::ReadOnly);
    EXPECT_TRUE(dirs.entryInfoAt(1).isDir);
    EXPECT_EQ(dirs.entryInfoAt(1).filePath, QStringLiteral("dir"));
}

TEST_F(ZipTest, ZipReader_RefusesWhatItCannotReadWithItsWarning)
{
    struct Case {
        const char *archive;
        const char *entry;
        const char *warning;
    } cases[] = {
        {"version45.zip", "one.txt", ".ZIP specification version 45 implementationis needed"},
        {"encrypted.zip", "one.txt", "Unsupported encryption method"},
        {"zip_streamed.zip", "-", ".ZIP specification version 45 implementationis needed"},
        {"py_methods.zip", "bz.txt", ".ZIP specification version 46 implementationis needed"},
        {"py_methods.zip", "xz.txt", ".ZIP specification version 63 implementationis needed"},
        {"method12.zip", "one.txt", "Unsupported compression method 12"},
        {"bad_crc.zip", "one.txt", "CRC-32 mismatch"},
        {"bad_deflate.zip", "one.txt", "Input data is corrupted"},
        {"bad_bomb.zip", "bomb.bin", "Input data is corrupted"},
        {"bad_huge_size.zip", "one.txt", "do not fit the archive"},
        {"bad_past_end.zip", "one.txt", "do not fit the archive"},
        {"bad_local_header.zip", "one.txt", "no local header"},
    };
    // For each archive the central directory still parses (count at least 1), while the named
    // entry reads as empty and logs its warning. m_log is cleared per case so that a warning from
    // an earlier archive cannot satisfy a later one.
    for (const Case &c : cases) {
        m_log.clear();
        UnpackZip zip(zipFixture(QLatin1String(c.archive)), QIODevice::ReadOnly);
        EXPECT_GE(zip.count(), 1);
        EXPECT_TRUE(zip.fileData(QLatin1String(c.entry)).isEmpty()) << c.archive;
        EXPECT_TRUE(m_log.has(QtWarningMsg, QLatin1String(c.warning))) << c.archive << ": " << qPrintable(m_log.all());
    }

    // An archive with no entries counts 0 and warns. The short_comment archive logs a parse
    // failure yet still lists and reads its one entry.
    m_log.clear();
    UnpackZip empty(zipFixture(QStringLiteral("py_empty.zip")), QIODevice::ReadOnly);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("QelZip: not a zip file!")));

    m_log.clear();
    UnpackZip comment(zipFixture(QStringLiteral("short_comment.zip")), QIODevice::ReadOnly);
    EXPECT_EQ(comment.count(), 1);
    EXPECT_EQ(comment.fileData(QStringLiteral("c.txt")), QByteArray("with a comment\n"));
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("QelZip: failed to parse zip file.")));
}

TEST_F(ZipTest, ZipExtract_CleansNamesAndTakesDataByEntry)
{
    UnpackZip zip(zipFixture(QStringLiteral("py_plain.zip")), QIODevice::ReadOnly);
    ASSERT_EQ(zip.count(), 3);
    // The reader normalises entry paths, so entries 1 and 2 already carry their cleaned names
    // here, and extraction writes them under those names.
    EXPECT_EQ(zip.entryInfoAt(1).filePath, QStringLiteral("x"));
    EXPECT_EQ(zip.entryInfoAt(2).filePath, QStringLiteral("hidden"));
    const QString out = scratch(QStringLiteral("out"));
    ASSERT_TRUE(zip.extractAll(out));
    EXPECT_EQ(readAllOf(out + QStringLiteral("/a/b.txt")), QByteArray("python data\n")) << "parent folder made";
    EXPECT_EQ(readAllOf(out + QStringLiteral("/x")), QByteArray("dot slash\n"));
    EXPECT_EQ(readAllOf(out + QStringLiteral("/hidden")), QByteArray("hidden\n"));
}

TEST_F(ZipTest, ZipExtract_ReadOnlyFolderStillGetsItsFiles)
{
    const QString out = scratch(QStringLiteral("out"));
    // The fixture's directory ends read-only, yet extraction still writes ro/f.txt into it. The
    // folder is left with owner r-x, which is 0x5000 under the owner/group/other mask.
    EXPECT_TRUE(fileDecompression(zipFixture(QStringLiteral("py_readonly_dir.zip")), out));
    EXPECT_EQ(readAllOf(out + QStringLiteral("/ro/f.txt")), QByteArray("inside\n"));
    EXPECT_EQ(QFile::permissions(out + QStringLiteral("/ro")) & c_modeBits, QFile::Permissions(0x5000));
    // Gives the owner write and search back so that the scratch folder can be deleted after the
    // test.
    QFile::setPermissions(out + QStringLiteral("/ro"), QFile::Permissions(0x7700));
}

TEST_F(ZipTest, ZipExtract_DosEntriesAreNotWritableByOthers)
{
    const QString out = scratch(QStringLiteral("out"));
    ASSERT_TRUE(fileDecompression(zipFixture(QStringLiteral("py_dos.zip")), out));
    // 0x6044 is owner rw with group and other r, and 0x4044 the same without owner write. The
    // directory gets 0x7055, r-x for group and other. None of them grant write to anyone but the
    // owner.
    EXPECT_EQ(QFile::permissions(out + QStringLiteral("/dos.txt")) & c_modeBits, QFile::Permissions(0x6044));
    EXPECT_EQ(QFile::permissions(out + QStringLiteral("/dosro.txt")) & c_modeBits, QFile::Permissions(0x4044));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/dosdir")).isDir());
    EXPECT_EQ(QFile::permissions(out + QStringLiteral("/dosdir")) & c_modeBits, QFile::Permissions(0x7055));
}

TEST_F(ZipTest, ZipMalicious_EveryHostileArchiveIsRefusedAndNothingLeavesTheFolder)
{
    const char *archives[] = {"bad_dotdot.zip",    "bad_abs_link.zip",     "bad_up_link.zip", "bad_link_chain.zip",
                              "bad_huge_size.zip", "bad_bomb.zip",         "bad_deflate.zip", "bad_crc.zip",
                              "bad_past_end.zip",  "bad_local_header.zip", "unknown_host.zip"};
    // This fixture folder must stay empty after every archive, whatever the entries or links
    // inside the archive name.
    const QString outside = zipFixture(QStringLiteral("outside"));
    for (const char *archive : archives) {
        // Extraction goes into top/inner/dest, so a write that escapes one or two levels lands
        // inside top and shows up in listTree.
        const QString top = scratch(QLatin1String(archive));
        const QString dest = top + QStringLiteral("/inner/dest");
        ASSERT_TRUE(QDir().mkpath(dest));
        EXPECT_FALSE(fileDecompression(zipFixture(QLatin1String(archive)), dest)) << archive;
        // Only "inner" itself and paths under inner/dest are allowed; anything else in top was
        // written outside the destination.
        for (const QString &path : listTree(top))
            EXPECT_TRUE(path == QLatin1String("inner") || path.startsWith(QLatin1String("inner/dest")))
                << archive << " wrote " << qPrintable(path);
        EXPECT_TRUE(listTree(outside).isEmpty()) << archive;
    }
    // m_log is not cleared inside the loop, so this warning only has to come from one of the
    // archives.
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("QelZip: Zip entry format at 0 is not supported.")));
}

TEST_F(ZipTest, ZipExtract_NeverWritesThroughLinksAlreadyInTheFolder)
{
    const QString outsideDir = scratch(QStringLiteral("outside"));
    const QString outsideFile = scratch(QStringLiteral("secret"));
    const QString dest = scratch(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(outsideDir) && QDir().mkpath(dest));
    ASSERT_TRUE(writeFile(outsideFile, "keep me"));
    // These links already inside dest point at a folder and a file outside it.
    ASSERT_TRUE(QFile::link(outsideDir, dest + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(outsideFile, dest + QStringLiteral("/f.txt")));

    const QString intoDir = save(QStringLiteral("into_dir.zip"),
                                 packToBytes([](PackZip &z) { z.addFile(QStringLiteral("sub/f"), "via the link"); }));
    // Writing sub/f would go through the directory link, so extraction fails as a whole and the
    // outside folder stays empty.
    EXPECT_FALSE(fileDecompression(intoDir, dest));
    EXPECT_TRUE(listTree(outsideDir).isEmpty());

    const QString ontoFile = save(QStringLiteral("onto_file.zip"),
                                  packToBytes([](PackZip &z) { z.addFile(QStringLiteral("f.txt"), "new content"); }));
    // A file entry over an existing file link succeeds by replacing the link with a regular file,
    // leaving the link's old target untouched.
    EXPECT_TRUE(fileDecompression(ontoFile, dest));
    EXPECT_EQ(readAllOf(outsideFile), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(dest + QStringLiteral("/f.txt")).isSymLink());
    EXPECT_EQ(readAllOf(dest + QStringLiteral("/f.txt")), QByteArray("new content"));
}

TEST_F(ZipTest, ZipExtract_LinksInsideTheFolderAreMadeAfterTheFiles)
{
    // The link comes first in the archive and points at a file that comes after it.
    const QString path = save(QStringLiteral("links.zip"), packToBytes([](PackZip &z) {
                                  z.addSymLink(QStringLiteral("a/up"), QStringLiteral("../b/target.txt"));
                                  z.addFile(QStringLiteral("b/target.txt"), "target");
                              }));
    const QString dest = scratch(QStringLiteral("dest"));
    // readAllOf follows a/up, so this shows that the link resolves to b/target.txt even though
    // that file comes after the link in the archive.
    ASSERT_TRUE(fileDecompression(path, dest));
    EXPECT_EQ(readAllOf(dest + QStringLiteral("/a/up")), QByteArray("target"));
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/a/up")).isSymLink());
}

TEST_F(ZipTest, ZipExtract_RefusesMoreBytesThanTheCap)
{
    const QString dest = scratch(QStringLiteral("dest"));
    UnpackZip zip(zipFixture(QStringLiteral("one.zip")), QIODevice::ReadOnly);
    // With a 100-byte cap extraction fails and dest stays empty, so the cap is checked before
    // anything is written. A cap of 132 is enough for this fixture.
    EXPECT_FALSE(zip.extractAll(dest, 100));
    EXPECT_TRUE(listTree(dest).isEmpty());
    EXPECT_TRUE(zip.extractAll(dest, 132));
}

namespace {

// One entry of a hand-made archive: where its local header lies and what its headers say.
struct RawEntry {
    QByteArray name;
    // Byte offset of the local header in the file, copied into the central header.
    qint64 offset;
    int method;
    // The sizes and the CRC go unchanged into both headers, so they can claim more data than the
    // file holds.
    quint32 compressed;
    quint32 uncompressed;
    quint32 crc;
};

// Builds a central header for `e` with the library's version fields and Unix mode 0100600. The
// memset zeroes every field not set (times, extra and comment lengths, disk numbers), so unset
// fields read as zero.
CentralFileHeader centralHeaderOf(const RawEntry &e)
{
    CentralFileHeader h;
    memset(&h, 0, sizeof(h));
    writeUInt(h.signature, c_centralHeaderSignature);
    writeUShort(h.version_made, c_versionMadeBy);
    writeUShort(h.version_needed, c_versionNeeded);
    writeUShort(h.compression_method, quint16(e.method));
    writeUInt(h.crc_32, e.crc);
    writeUInt(h.compressed_size, e.compressed);
    writeUInt(h.uncompressed_size, e.uncompressed);
    writeUShort(h.file_name_length, quint16(e.name.size()));
    writeUInt(h.external_file_attributes, 0x81800000u);
    writeUInt(h.offset_local_header, quint32(e.offset));
    return h;
}

// Writes the local headers (each followed by its name and `data` where given) and, in the
// last bytes of a file of `size` bytes, the central directory and the end record. The rest
// of the file is a hole.
bool writeSparseArchive(const QString &path, qint64 size, const QVector<RawEntry> &entries,
                        const QMap<QByteArray, QByteArray> &data)
{
    QFile file(path);
    // resize() gives the file its full length without writing data. The unwritten ranges are holes
    // on file systems that support them.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate) || !file.resize(size))
        return false;
    QByteArray directory;
    for (const RawEntry &e : entries) {
        const CentralFileHeader h = centralHeaderOf(e);
        // The local header is derived from the central one, so both agree on method, sizes and
        // CRC.
        const LocalFileHeader local = toLocalHeader(h);
        // `data.value` yields an empty array for names without data, so the huge entry gets only
        // its header and name.
        const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(local.bytes), c_localHeaderSize) + e.name +
                                 data.value(e.name);
        if (!file.seek(e.offset) || file.write(bytes) != bytes.size())
            return false;
        directory += QByteArray(reinterpret_cast<const char *>(&h), c_centralHeaderSize) + e.name;
    }
    // The directory and end record are placed to end exactly at `size`. Entries must lie below
    // `start`, or the directory overwrites them.
    const qint64 start = size - directory.size() - c_endOfDirectorySize;
    uchar end[c_endOfDirectorySize] = {};
    writeUInt(end, c_endOfDirectorySignature);
    // Offsets +8 and +10 hold the entry counts on this disk and in total, +12 the directory size
    // and +16 its start, the same layout checked in the first test.
    writeUShort(end + 8, quint16(entries.size()));
    writeUShort(end + 10, quint16(entries.size()));
    writeUInt(end + 12, quint32(directory.size()));
    writeUInt(end + 16, quint32(start));
    directory.append(reinterpret_cast<const char *>(end), c_endOfDirectorySize);
    return file.seek(start) && file.write(directory) == directory.size();
}

} // namespace

// An entry that announces 2 GiB or more of data is refused with its warning before anything
// is read, also when the archive really is that large (a hole on disk); the entries around
// it, one of them stored past 2 GiB, still read whole.
TEST_F(ZipTest, ZipReader_SizesPast2GiBAreRefusedAndTheOtherEntriesRead)
{
    const QByteArray near("near"), far("far away");
    // CRC-32 of `b`, seeded with crc32(0, nullptr, 0), which is zlib's initial value.
    const auto crcOf = [](const QByteArray &b) {
        return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
    };
    // Every case declares a compressed size of 2 GiB or more, for both stored and deflated
    // entries. The second case also declares an uncompressed size just under 2 GiB.
    struct Case {
        int method;
        quint32 compressed;
        quint32 uncompressed;
    } cases[] = {
        {c_methodStored, 0x80000000u, 16},
        {c_methodStored, 0xffffffffu, 0x7fff0000u},
        {c_methodDeflated, 0x80000000u, 16},
        {c_methodDeflated, 0xffffffffu, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", compressed size 0x" << std::hex << c.compressed);
        const RawEntry first{"near.txt", 0, c_methodStored, quint32(near.size()), quint32(near.size()), crcOf(near)};
        // The huge entry's local header follows near.txt directly: 30 + 8 + 4 = 42.
        const qint64 hugeAt = c_localHeaderSize + first.name.size() + near.size();
        const RawEntry huge{"huge.bin", hugeAt, c.method, c.compressed, c.uncompressed, 0};
        // The file ends where the huge entry's data ends, or a little past 2 GiB; the last
        // entry (past 2 GiB) and the directory lie in its last 4 KiB, inside that data when
        // it runs to the end of the file.
        const qint64 size = qMax(hugeAt + c_localHeaderSize + huge.name.size() + qint64(c.compressed),
                                 Q_INT64_C(0x80010000));
        // With compressed 0x80000000, 42 + 30 + 8 + 0x80000000 = 0x80000050, which is below
        // 0x80010000, so the size is 0x80010000 and far.txt lies past the claimed data. With
        // 0xffffffff the size becomes 0x10000004F, and far.txt and the directory sit inside that
        // claimed data.
        const RawEntry last{"far.txt", size - 4096, c_methodStored, quint32(far.size()), quint32(far.size()),
                            crcOf(far)};
        const QString path = scratch(QStringLiteral("huge.zip"));
        ASSERT_TRUE(writeSparseArchive(path, size, {first, huge, last}, {{"near.txt", near}, {"far.txt", far}}));
        // st_blocks counts 512-byte units. More than 8 MiB really allocated means the file system
        // filled the hole, so the case is skipped rather than writing gigabytes.
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        if (qint64(st.st_blocks) * 512 > (Q_INT64_C(8) << 20))
            GTEST_SKIP() << "this file system keeps no holes";

        m_log.clear();
        UnpackZip zip(path, QIODevice::ReadOnly);
        ASSERT_EQ(zip.count(), 3);
        // The reader lists the declared uncompressed size as given and refuses the entry only when
        // its data is read. Index 1 in the warning is huge.bin.
        EXPECT_EQ(zip.entryInfoAt(1).size, qint64(c.uncompressed));
        EXPECT_TRUE(zip.fileData(QStringLiteral("huge.bin")).isEmpty());
        EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("QelZip: the sizes of entry 1 do not fit the archive")))
            << qPrintable(m_log.all());
        EXPECT_EQ(zip.fileData(QStringLiteral("near.txt")), near);
        EXPECT_EQ(zip.fileData(QStringLiteral("far.txt")), far);
        // Even a 1 TiB cap does not let extraction succeed, because the refused entry fails it.
        EXPECT_FALSE(zip.extractAll(scratch(QStringLiteral("out")), Q_INT64_C(1) << 40));
        // Each case closes and removes its archive, so only one multi-GiB sparse file exists at a
        // time.
        zip.close();
        ASSERT_TRUE(QFile::remove(path));
    }
}

namespace {
// Has the signature of the g_deflate hook and fails every call with Z_MEM_ERROR, which drives the
// writer into its fallback path.
int failingDeflate(uchar *, ulong *, const uchar *, ulong) { return Z_MEM_ERROR; }
} // namespace

TEST_F(ZipTest, ZipWriter_StoresAnEntryThatCannotBeCompressed)
{
    const QByteArray data = QByteArray("compress me ").repeated(100);
    // The global hook is swapped only around the packing and restored right after it, so that
    // later tests in the process use the real deflate.
    g_deflate = &failingDeflate;
    const QByteArray archive = packToBytes([&](PackZip &z) { z.addFile(QStringLiteral("f.txt"), data); });
    g_deflate = &QelZip::deflate;
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("Z_MEM_ERROR: Not enough memory to compress file")));
    // Method 0 at +10 shows that the entry was stored after compression failed; both our reader
    // and unzip then read it back whole.
    EXPECT_EQ(readUShort(u(archive, centralOffset(archive) + 10)), 0);
    QBuffer buffer(const_cast<QByteArray *>(&archive));
    UnpackZip zip(&buffer);
    EXPECT_EQ(zip.fileData(QStringLiteral("f.txt")), data);
    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), save(QStringLiteral("m.zip"), archive)}).exitCode,
              0);
}

TEST_F(ZipTest, ZipWriter_RefusesTheEntryPastTheCountField)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    PackZip zip(&buffer);
    zip.setCompressionPolicy(NeverCompress);
    // 0xffff is the largest count the 16-bit entry fields of the end record can hold. Empty,
    // stored entries keep the archive small.
    for (int i = 0; i < 0xffff; ++i)
        zip.addFile(QString::number(i), QByteArray());
    EXPECT_EQ(zip.status(), NoError);
    // The 65536th entry is refused with FileWriteError. close() still writes a readable archive of
    // the first 0xffff entries, as the reader shows.
    zip.addFile(QStringLiteral("one too many"), QByteArray("x"));
    EXPECT_EQ(zip.status(), FileWriteError);
    zip.close();
    m_log.clear();
    QBuffer readBuffer(&bytes);
    UnpackZip reader(&readBuffer);
    EXPECT_EQ(reader.count(), 0xffff);
    EXPECT_TRUE(reader.fileData(QStringLiteral("one too many")).isEmpty());
}

TEST_F(ZipTest, ZipConvenience_CompressFilesSkipsMissingAndFailsOnUnreadable)
{
    const QString a = scratch(QStringLiteral("a.txt"));
    ASSERT_TRUE(writeFile(a, "aaa"));
    const QString zipPath = scratch(QStringLiteral("out.zip"));
    // A missing input is skipped rather than failing the call. The entry is named by the bare file
    // name "a.txt", not its scratch path.
    ASSERT_TRUE(compressFiles(zipPath, {a, scratch(QStringLiteral("missing.txt"))}));
    UnpackZip zip(zipPath, QIODevice::ReadOnly);
    ASSERT_EQ(zip.count(), 1);
    EXPECT_EQ(zip.fileData(QStringLiteral("a.txt")), QByteArray("aaa"));

    // A folder cannot be opened as a file (what root could still read).
    const QString failed = scratch(QStringLiteral("failed.zip"));
    // A directory in the list fails the whole call, and the partly written failed.zip is not left
    // on disk.
    EXPECT_FALSE(compressFiles(failed, {a, m_dir.path()}));
    EXPECT_FALSE(QFile::exists(failed));
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("cannot be opened for reading")));

    // A parent folder that does not exist makes creating the archive fail. A missing archive fails
    // extraction with its own, different warning.
    EXPECT_FALSE(compressFiles(scratch(QStringLiteral("no/such/dir/x.zip")), {a}));
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("QelZip: create archive error")));
    EXPECT_FALSE(fileDecompression(scratch(QStringLiteral("missing.zip")), scratch(QStringLiteral("d"))));
    EXPECT_TRUE(m_log.has(QtWarningMsg, QStringLiteral("QelZip: open archive error")));
}

// Root ignores modes, which hides permission faults: the extraction tests run once more as
// nobody, from a copy of this program and the archives in a folder that nobody can read.
TEST(ZipAsNobody, ExtractionTestsPassForAnUnprivilegedUser)
{
    // setpriv needs root to change user, and id exits non-zero for a user that does not exist.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to nobody";
    if (runTool(QStringLiteral("id"), {QStringLiteral("nobody")}).exitCode != 0)
        GTEST_SKIP() << "no user nobody on this machine";
    // The program copy, the fixtures and nobody's scratch area all live in this one folder, which
    // QTemporaryDir removes when the test ends.
    QTemporaryDir scratchDir(QStringLiteral("/tmp/ostrel-zip-nobody-XXXXXX"));
    ASSERT_TRUE(scratchDir.isValid());
    const QString root = scratchDir.path();
    const QString program = root + QStringLiteral("/test_zip");
    const QString fixtures = root + QStringLiteral("/fixtures");
    const QString tmp = root + QStringLiteral("/tmp");
    // The running test binary is copied into the shared folder so that nobody can execute it. cp
    // -a keeps the fixtures' modes and links.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    ASSERT_EQ(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), zipFixtures(), fixtures}).exitCode, 0);
    ASSERT_TRUE(QDir().mkpath(tmp));
    // a+rX gives everyone read on files and search on directories. chown then makes tmp the one
    // place nobody can write.
    ASSERT_EQ(runTool(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), root}).exitCode, 0);
    ASSERT_EQ(runTool(QStringLiteral("chown"), {QStringLiteral("nobody"), tmp}).exitCode, 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // OSTREL_ZIP_FIXTURES points the child at the copied archives, and TMPDIR and HOME send its
    // scratch files into tmp.
    env.insert(QStringLiteral("OSTREL_ZIP_FIXTURES"), fixtures);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("HOME"), tmp);
    // setpriv sets the real and effective user and group to nobody and nogroup and drops
    // supplementary groups before it runs the copy. The filter keeps only the extraction,
    // hostile-archive, reader and round-trip tests, with the shared folder as working directory.
    const ToolResult r = runTool(QStringLiteral("setpriv"),
                                 {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups"), program,
                                  QStringLiteral("--gtest_filter=ZipTest.ZipExtract*:ZipTest.ZipMalicious*:"
                                                 "ZipTest.ZipReader*:ZipTest.ZipRoundTrip*")},
                                 root, env);
    // Exit 126 or 127, or no output at all, means the copy never ran as nobody, which makes this a
    // skip rather than a failure.
    if (r.exitCode == 126 || r.exitCode == 127 || r.out.isEmpty())
        GTEST_SKIP() << "cannot run the copy as nobody: " << r.err.constData();
    // Both the exit code and gtest's PASSED summary line must show that every filtered test
    // passed.
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.out.contains("[  PASSED  ]")) << r.out.constData();
}

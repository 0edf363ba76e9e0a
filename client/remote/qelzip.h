#ifndef QELZIP_H
#define QELZIP_H

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

// Reading and writing PKZIP archives: one disk, 32-bit sizes and offsets (no ZIP64), no
// encryption; entries are stored or raw deflate. Each entry is held whole in memory.
namespace QelZip {

// 0 always compress, 1 never, 2 compress only data of 64 bytes or more.
enum CompressionPolicy { AlwaysCompress = 0, NeverCompress = 1, AutoCompress = 2 };

// Status of a reader or writer.
enum Status {
    NoError = 0,
    FileReadError = 1,
    FileWriteError = 2,
    FileOpenError = 3,
    FilePermissionsError = 4,
    FileError = 5
};

// What the reader reports of one entry.
struct ZipFileInfo {
    QString filePath;
    bool isDir = false;
    bool isFile = false;
    bool isSymLink = false;
    QFile::Permissions permissions;
    quint32 crc = 0;
    qint64 size = 0;
    QDateTime lastModified;
};

class PackZipPrivate;
class UnpackZipPrivate;

// Writes an archive. Entries go out in call order; close() (or the destructor) writes the
// central directory. An archive that would pass 65535 entries or 32-bit sizes and offsets
// is refused with FileWriteError, and no further entry is added.
class PackZip
{
public:
    explicit PackZip(QIODevice *device);
    PackZip(const QString &fileName, QIODevice::OpenMode mode);
    ~PackZip();
    PackZip(const PackZip &) = delete;
    PackZip &operator=(const PackZip &) = delete;

    void addFile(const QString &fileName, const QByteArray &data);
    // Reads the whole device; opens it read-only (and closes it again) when it is not readable.
    void addFile(const QString &fileName, QIODevice *device);
    // Adds an existing file under its file name alone; a missing file is skipped, one that
    // cannot be read sets FileOpenError.
    void addFile(const QString &path);
    void addDirectory(const QString &dirName);
    void addSymLink(const QString &fileName, const QString &destination);

    void setCompressionPolicy(CompressionPolicy policy);
    CompressionPolicy compressionPolicy() const;
    void setCreationPermissions(QFile::Permissions permissions);
    QFile::Permissions creationPermissions() const;

    void close();
    QIODevice *device() const;
    bool exists() const;
    int status() const;

private:
    PackZipPrivate *d;
};

// Reads an archive. The index is read once, at the first query.
class UnpackZip
{
public:
    // The default cap on the bytes that extractAll writes in all.
    static constexpr qint64 c_defaultExtractLimit = Q_INT64_C(4) << 30;

    explicit UnpackZip(QIODevice *device);
    UnpackZip(const QString &fileName, QIODevice::OpenMode mode);
    ~UnpackZip();
    UnpackZip(const UnpackZip &) = delete;
    UnpackZip &operator=(const UnpackZip &) = delete;

    int count();
    ZipFileInfo entryInfoAt(int index);
    QVector<ZipFileInfo> fileInfoList();
    // The data of the first entry stored under this name; empty when there is none or its
    // data is unsupported, damaged or fails its CRC-32.
    QByteArray fileData(const QString &fileName);
    // Extracts every entry under the folder. Refuses, before writing anything, paths with a
    // ".." component, entries of unknown type, symbolic links that lead out of the folder and
    // archives that would write more than maxTotalBytes; never writes through a symbolic
    // link. False at the first failure.
    bool extractAll(const QString &destinationDir, qint64 maxTotalBytes = c_defaultExtractLimit);

    void close();
    QIODevice *device() const;
    bool exists() const;
    bool isReadable() const;
    int status() const;

private:
    UnpackZipPrivate *d;
};

// Packs the listed files (missing ones skipped) into a new archive; false, and no archive
// left, when one cannot be read.
bool compressFiles(QString zipPath, QStringList files);
bool fileDecompression(QString zipPath, const QString &destinationDir);

// Raw deflate (default level) and inflate in one call each; zlib result codes.
int deflate(uchar *dest, ulong *destLen, const uchar *source, ulong sourceLen);
int inflate(uchar *dest, ulong *destLen, const uchar *source, ulong sourceLen);

} // namespace QelZip

// Whether the path names an existing regular file.
bool CheckFile(QString path);

#endif // QELZIP_H

#ifndef QELZIP_P_H
#define QELZIP_P_H

// Internals shared by the ZIP reader and writer; not part of the library's interface.

#include "qelzip.h"

namespace QelZip {

const quint32 c_localHeaderSignature = 0x04034b50;
const quint32 c_centralHeaderSignature = 0x02014b50;
const quint32 c_endOfDirectorySignature = 0x06054b50;
const int c_localHeaderSize = 30;
const int c_centralHeaderSize = 46;
const int c_endOfDirectorySize = 22;
const int c_maxNameLength = 0xffff;
const int c_maxEntries = 0xffff;
const quint16 c_utf8Flag = 0x0800;
const quint16 c_versionNeeded = 20;
const quint16 c_versionMadeBy = 0x0300;
const int c_methodStored = 0;
const int c_methodDeflated = 8;
// Raw deflate cannot expand one input byte into more than 1032 output bytes.
const qint64 c_maxDeflateRatio = 1032;
// The largest entry held in memory (under the byte array limit).
const qint64 c_maxEntrySize = 0x7fff0000;

quint32 readUInt(const uchar *data);
quint16 readUShort(const uchar *data);
void writeUInt(uchar *data, quint32 value);
void writeUShort(uchar *data, quint16 value);
void copyUInt(uchar *dest, const uchar *src);
void copyUShort(uchar *dest, const uchar *src);
void writeMSDosDate(uchar *dest, const QDateTime &dateTime);
QDateTime readMSDosDate(const uchar *src);
quint32 permissionsToMode(QFile::Permissions permissions);
QFile::Permissions modeToPermissions(quint32 mode);

struct CentralFileHeader {
    uchar signature[4];
    uchar version_made[2];
    uchar version_needed[2];
    uchar general_purpose_bits[2];
    uchar compression_method[2];
    uchar last_mod_file[4];
    uchar crc_32[4];
    uchar compressed_size[4];
    uchar uncompressed_size[4];
    uchar file_name_length[2];
    uchar extra_field_length[2];
    uchar file_comment_length[2];
    uchar disk_start[2];
    uchar internal_file_attributes[2];
    uchar external_file_attributes[4];
    uchar offset_local_header[4];
};
static_assert(sizeof(CentralFileHeader) == c_centralHeaderSize, "central header is 46 bytes");

struct LocalFileHeader {
    uchar bytes[c_localHeaderSize];
};

// The local header that goes with a central one.
LocalFileHeader toLocalHeader(const CentralFileHeader &ch);

struct FileHeader {
    CentralFileHeader h;
    QByteArray file_name;
    QByteArray extra_field;
    QByteArray file_comment;
};

// Operating systems that wrote an entry (high byte of "version made by").
enum HostSystem { HostFat = 0, HostUnix = 3, HostHpfs = 6, HostNtfs = 10, HostMvs = 11, HostVfat = 14 };
// FAT, HPFS, NTFS and VFAT keep DOS attributes; 11 is read the same way, as it always was.
bool isDosHost(int host);

class ZipBase
{
public:
    explicit ZipBase(QIODevice *device, bool ownDevice);
    virtual ~ZipBase();
    ZipBase(const ZipBase &) = delete;
    ZipBase &operator=(const ZipBase &) = delete;

    ZipFileInfo fillFileInfo(int index) const;
    // An entry's stored name decoded as the entry says (UTF-8 with bit 11, else local 8-bit).
    QString decodedName(int index) const;

    QIODevice *device;
    bool ownDevice;
    bool dirtyFileTree = true;
    QVector<FileHeader> fileHeaders;
    QByteArray comment;
    quint32 start_of_directory = 0;
    int status = NoError;
};

class PackZipPrivate : public ZipBase
{
public:
    enum EntryType { Directory = 0, File = 1, Symlink = 2 };

    using ZipBase::ZipBase;

    void addEntry(EntryType type, const QString &fileName, const QByteArray &data);
    // Writes the central directory and the end record.
    void writeDirectory();
    // Sets FileWriteError unless the whole buffer was written.
    bool writeAll(const char *data, qint64 size);

    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    CompressionPolicy compressionPolicy = AlwaysCompress;
    // Bytes of the central directory so far.
    quint64 directoryBytes = 0;
};

class UnpackZipPrivate : public ZipBase
{
public:
    using ZipBase::ZipBase;

    void scanFiles();
    // The uncompressed data of an entry; false (and a warning) when it cannot be given whole
    // and intact.
    bool entryData(int index, QByteArray &out);
    bool extractAll(const QString &destinationDir, qint64 maxTotalBytes);
    // The permissions an extracted entry gets.
    QFile::Permissions extractedPermissions(int index) const;
};

// The status of a reader or writer after opening its own file: NoError, or the file's
// error as a status (FileError when opening failed without one).
int statusAfterOpen(const QFile &file, bool opened);

// Compression used by the writer; tests replace it to reach the out-of-memory path.
using DeflateFunction = int (*)(uchar *, ulong *, const uchar *, ulong);
extern DeflateFunction g_deflate;

} // namespace QelZip

#endif // QELZIP_P_H

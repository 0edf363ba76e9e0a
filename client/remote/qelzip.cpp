/*
 * Holds the ZIP internals shared by the reader and writer: little-endian field access, DOS date
 * and Unix mode conversion, mapping of file errors to Status values, entry descriptions built from
 * central headers, and one-shot raw deflate and inflate over zlib. ZipBase keeps the device,
 * deleting it only when it owns it, and the parsed headers that fillFileInfo and decodedName read
 * by index, so an index must be a valid position in fileHeaders. compressFiles and
 * fileDecompression are whole-archive entry points built on PackZip and UnpackZip.
 */
#include "qelzip_p.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <zlib.h>

namespace QelZip {

DeflateFunction g_deflate = &QelZip::deflate;

// Fields are little-endian: the bytes 50 4b 03 04 read as 0x04034b50, the local header signature.
quint32 readUInt(const uchar *data)
{
    return quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24;
}

quint16 readUShort(const uchar *data) { return quint16(data[0] | data[1] << 8); }

void writeUInt(uchar *data, quint32 value)
{
    data[0] = uchar(value);
    data[1] = uchar(value >> 8);
    data[2] = uchar(value >> 16);
    data[3] = uchar(value >> 24);
}

void writeUShort(uchar *data, quint16 value)
{
    data[0] = uchar(value);
    data[1] = uchar(value >> 8);
}

void copyUInt(uchar *dest, const uchar *src)
{
    for (int i = 0; i < 4; ++i)
        dest[i] = src[i];
}

void copyUShort(uchar *dest, const uchar *src)
{
    dest[0] = src[0];
    dest[1] = src[1];
}

void writeMSDosDate(uchar *dest, const QDateTime &dateTime)
{
    if (!dateTime.isValid()) {
        writeUInt(dest, 0);
        return;
    }
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Hour goes in bits 11–15, minute in bits 5–10 and halved seconds in bits 0–4, so 13:45:31
    // gives 13<<11 | 45<<5 | 15 = 28079 and odd seconds are lost.
    const quint16 dosTime = quint16(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
    writeUShort(dest, dosTime);
    // In the date word, day takes bits 0–4, month bits 5–8 and years since 1980 bits 9–15; the
    // month's top bit spills into the next byte.
    dest[2] = uchar(date.day() | (date.month() << 5));
    dest[3] = uchar((date.month() >> 3) | ((date.year() - 1980) << 1));
}

QDateTime readMSDosDate(const uchar *src)
{
    // The time word is the low half and the date word the high half of one 32-bit value, and a
    // stored 15 reads back as 30 seconds. An all-zero field, as written for an invalid date, has
    // month 0 and so reads back as an invalid date-time.
    const quint32 t = readUInt(src);
    const QDate date(int(t >> 25) + 1980, int((t >> 21) & 0xf), int((t >> 16) & 0x1f));
    const QTime time(int((t >> 11) & 0x1f), int((t >> 5) & 0x3f), int((t << 1) & 0x3e));
    return QDateTime(date, time, Qt::LocalTime);
}

// Owner and User flags both map onto the owner bits, so ReadUser | WriteUser | ReadOther gives
// 0x184, which is octal 0604.
quint32 permissionsToMode(QFile::Permissions perms)
{
    quint32 mode = 0;
    if (perms & (QFile::ReadOwner | QFile::ReadUser))
        mode |= 0x100;
    if (perms & (QFile::WriteOwner | QFile::WriteUser))
        mode |= 0x80;
    if (perms & (QFile::ExeOwner | QFile::ExeUser))
        mode |= 0x40;
    if (perms & QFile::ReadGroup)
        mode |= 0x20;
    if (perms & QFile::WriteGroup)
        mode |= 0x10;
    if (perms & QFile::ExeGroup)
        mode |= 0x8;
    if (perms & QFile::ReadOther)
        mode |= 0x4;
    if (perms & QFile::WriteOther)
        mode |= 0x2;
    if (perms & QFile::ExeOther)
        mode |= 0x1;
    return mode;
}

// Each owner bit sets both the Owner and the User flag, so this reverses permissionsToMode only up
// to that merge.
QFile::Permissions modeToPermissions(quint32 mode)
{
    QFile::Permissions ret;
    if (mode & 0x100)
        ret |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & 0x80)
        ret |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & 0x40)
        ret |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & 0x20)
        ret |= QFile::ReadGroup;
    if (mode & 0x10)
        ret |= QFile::WriteGroup;
    if (mode & 0x8)
        ret |= QFile::ExeGroup;
    if (mode & 0x4)
        ret |= QFile::ReadOther;
    if (mode & 0x2)
        ret |= QFile::WriteOther;
    if (mode & 0x1)
        ret |= QFile::ExeOther;
    return ret;
}

// The shared fields are copied byte for byte, so the local header repeats the central name and
// extra-field lengths, while the comment, disk and attribute fields have no place in it.
LocalFileHeader toLocalHeader(const CentralFileHeader &ch)
{
    LocalFileHeader h;
    writeUInt(h.bytes, c_localHeaderSignature);
    copyUShort(h.bytes + 4, ch.version_needed);
    copyUShort(h.bytes + 6, ch.general_purpose_bits);
    copyUShort(h.bytes + 8, ch.compression_method);
    copyUInt(h.bytes + 10, ch.last_mod_file);
    copyUInt(h.bytes + 14, ch.crc_32);
    copyUInt(h.bytes + 18, ch.compressed_size);
    copyUInt(h.bytes + 22, ch.uncompressed_size);
    copyUShort(h.bytes + 26, ch.file_name_length);
    copyUShort(h.bytes + 28, ch.extra_field_length);
    return h;
}

// An open that succeeds but leaves an error gives that error's status, and a failed open with no
// recorded error gives FileError.
int statusAfterOpen(const QFile &file, bool opened)
{
    if (opened && file.error() == QFile::NoError)
        return NoError;
    switch (file.error()) {
    case QFile::ReadError:
        return FileReadError;
    case QFile::WriteError:
        return FileWriteError;
    case QFile::OpenError:
        return FileOpenError;
    case QFile::PermissionsError:
        return FilePermissionsError;
    default:
        return FileError;
    }
}

bool isDosHost(int host)
{
    return host == HostFat || host == HostHpfs || host == HostNtfs || host == HostMvs || host == HostVfat;
}

ZipBase::ZipBase(QIODevice *device, bool ownDevice)
    : device(device),
      ownDevice(ownDevice)
{
}

ZipBase::~ZipBase()
{
    if (ownDevice)
        delete device;
}

QString ZipBase::decodedName(int index) const
{
    const FileHeader &fh = fileHeaders.at(index);
    if (readUShort(fh.h.general_purpose_bits) & c_utf8Flag)
        return QString::fromUtf8(fh.file_name);
    return QString::fromLocal8Bit(fh.file_name);
}

ZipFileInfo ZipBase::fillFileInfo(int index) const
{
    ZipFileInfo fileInfo;
    const FileHeader &fh = fileHeaders.at(index);
    // For Unix hosts the upper 16 bits hold a Unix file mode; for DOS hosts the low byte holds DOS
    // attributes.
    const quint32 mode = readUInt(fh.h.external_file_attributes);
    const int hostOS = readUShort(fh.h.version_made) >> 8;
    if (hostOS == HostUnix) {
        const quint32 unixMode = mode >> 16;
        const quint32 type = unixMode & 0xf000;
        // External attributes of 0x41ED0000 give mode 040755, which reads as a directory with
        // rwxr-xr-x.
        fileInfo.isDir = type == 0x4000;
        fileInfo.isSymLink = type == 0xa000;
        fileInfo.isFile = !fileInfo.isDir && !fileInfo.isSymLink;
        fileInfo.permissions = modeToPermissions(unixMode);
    } else if (isDosHost(hostOS)) {
        // An entry is a directory only when bit 0x10 is set and bit 0x80 is clear. Bit 0x01
        // withholds write permission, and directories get execute permission.
        fileInfo.isDir = (mode & 0x90) == 0x10;
        fileInfo.isFile = !fileInfo.isDir;
        fileInfo.permissions = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
        if (!(mode & 0x01))
            fileInfo.permissions |= QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
        if (fileInfo.isDir)
            fileInfo.permissions |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    } else {
        // An entry from any other host comes back with every type flag false and an empty path.
        qWarning("QelZip: Zip entry format at %d is not supported.", index);
        return fileInfo;
    }

    QString path = decodedName(index);
    path = QDir::fromNativeSeparators(path);
    int start = 0;
    // Leading dots and slashes and trailing slashes are stripped, so "./../a/b/" becomes "a/b" and
    // ".config" becomes "config"; ".." components further in are left in place.
    while (start < path.size() && (path.at(start) == QLatin1Char('.') || path.at(start) == QLatin1Char('/')))
        ++start;
    int end = path.size();
    while (end > start && path.at(end - 1) == QLatin1Char('/'))
        --end;
    fileInfo.filePath = path.mid(start, end - start);
    fileInfo.crc = readUInt(fh.h.crc_32);
    fileInfo.size = readUInt(fh.h.uncompressed_size);
    fileInfo.lastModified = readMSDosDate(fh.h.last_mod_file);
    return fileInfo;
}

namespace {

// Points a zlib stream at the buffers; false when a length does not fit zlib's counters.
bool prepareStream(z_stream &stream, uchar *dest, const ulong *destLen, const uchar *source, ulong sourceLen)
{
    stream = z_stream{};
    stream.next_in = const_cast<Bytef *>(source);
    stream.avail_in = uInt(sourceLen);
    stream.next_out = dest;
    stream.avail_out = uInt(*destLen);
    // zlib counts with uInt, which is narrower than ulong on 64-bit Unix, so comparing the cast
    // values back refuses lengths that would be truncated.
    return ulong(stream.avail_in) == sourceLen && ulong(stream.avail_out) == *destLen;
}

} // namespace

int deflate(uchar *dest, ulong *destLen, const uchar *source, ulong sourceLen)
{
    z_stream stream;
    if (!prepareStream(stream, dest, destLen, source, sourceLen))
        return Z_BUF_ERROR;
    // Negative window bits select raw deflate, with no zlib header or checksum, which is how ZIP
    // stores entries.
    int err = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (err != Z_OK)
        return err;
    err = ::deflate(&stream, Z_FINISH);
    if (err != Z_STREAM_END) {
        deflateEnd(&stream);
        // Z_OK after Z_FINISH means the output space ran out, so it becomes Z_BUF_ERROR; on
        // success destLen is set to the bytes written.
        return err == Z_OK ? Z_BUF_ERROR : err;
    }
    *destLen = stream.total_out;
    return deflateEnd(&stream);
}

int inflate(uchar *dest, ulong *destLen, const uchar *source, ulong sourceLen)
{
    z_stream stream;
    if (!prepareStream(stream, dest, destLen, source, sourceLen))
        return Z_BUF_ERROR;
    int err = inflateInit2(&stream, -MAX_WBITS);
    if (err != Z_OK)
        return err;
    err = ::inflate(&stream, Z_FINISH);
    if (err != Z_STREAM_END) {
        inflateEnd(&stream);
        // A need for a dictionary, or input running out before the stream end, means damaged data
        // and becomes Z_DATA_ERROR. Z_BUF_ERROR with input still left means the output buffer was
        // too small.
        if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && stream.avail_in == 0))
            return Z_DATA_ERROR;
        return err;
    }
    *destLen = stream.total_out;
    return inflateEnd(&stream);
}

bool compressFiles(QString zipPath, QStringList files)
{
    PackZip zip(zipPath, QIODevice::WriteOnly | QIODevice::Truncate);
    if (zip.status() != NoError) {
        qWarning("QelZip: create archive error");
        zip.close();
        return false;
    }
    for (const QString &path : files) {
        zip.addFile(path);
        // Only an unreadable file stops the loop here; other errors stay in the status and are
        // caught after close, which writes the central directory.
        if (zip.status() == FileOpenError) {
            qWarning() << "QelZip: unable to create archive the file" << path << "cannot be opened for reading";
            zip.close();
            QFile::remove(zipPath);
            return false;
        }
    }
    zip.close();
    if (zip.status() != NoError) {
        qWarning("QelZip: create archive error");
        QFile::remove(zipPath);
        return false;
    }
    return true;
}

bool fileDecompression(QString zipPath, const QString &destinationDir)
{
    UnpackZip zip(zipPath, QIODevice::ReadOnly);
    if (zip.status() != NoError) {
        qWarning("QelZip: open archive error");
        zip.close();
        return false;
    }
    // Creates the destination and any missing parent folders before extracting.
    QDir(destinationDir).mkpath(QStringLiteral("."));
    return zip.extractAll(destinationDir);
}

} // namespace QelZip

// QFileInfo follows symbolic links for these checks, so a link to a regular file also counts.
bool CheckFile(QString path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

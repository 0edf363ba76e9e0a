/*
 * Writes a zip archive to a device one entry at a time. Each add call turns its input into bytes
 * and passes them to addEntry, which writes a local header, the name and the stored or deflated
 * data at start_of_directory. The matching central header is kept in memory. start_of_directory
 * and directoryBytes track where the next entry goes and how large the directory will be, so an
 * entry is refused when the finished archive would pass the 32-bit limits. close writes the kept
 * headers and the end record through writeDirectory. After any failed write, status stays
 * FileWriteError and no further entry is added.
 */
#include "qelzip_p.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <zlib.h>

namespace QelZip {

namespace {

// Names the entry kind for the debug line in addEntry; the padding lines the names up, and a value
// not listed gives an empty text.
const char *entryTypeName(PackZipPrivate::EntryType type)
{
    switch (type) {
    case PackZipPrivate::Directory:
        return "directory";
    case PackZipPrivate::File:
        return "file     ";
    case PackZipPrivate::Symlink:
        return "symlink  ";
    }
    return "";
}

// Largest value a 32-bit offset or size field of the archive can hold; addEntry checks every
// position against it.
const quint64 c_maxOffset = 0xffffffffu;

// Compresses in one call; the first buffer is sized for incompressible data and doubled
// while zlib asks for more room.
int compress(const QByteArray &data, QByteArray &out)
{
    const ulong n = ulong(data.size());
    // For 100000 input bytes the first size is 100000 + 24 + 6 + 11 = 100041. On Z_BUF_ERROR the
    // loop tries 200082, then doubles again, until the size passes c_maxEntrySize and Z_MEM_ERROR
    // is returned.
    qint64 size = qint64(n + n / 4096 + n / 16384 + 11);
    for (;;) {
        if (size > c_maxEntrySize)
            return Z_MEM_ERROR;
        out.resize(int(size));
        ulong produced = ulong(size);
        const int res = g_deflate(reinterpret_cast<uchar *>(out.data()), &produced,
                                  reinterpret_cast<const uchar *>(data.constData()), n);
        if (res == Z_BUF_ERROR) {
            size *= 2;
            continue;
        }
        // Only on success is the buffer cut to the bytes produced; on any other code addEntry
        // stores the input instead of using out.
        if (res == Z_OK)
            out.resize(int(produced));
        return res;
    }
}

} // namespace

// Succeeds only when the whole buffer is written; a short write records FileWriteError, which
// makes addEntry refuse every later entry. Zero bytes succeed without touching the device.
bool PackZipPrivate::writeAll(const char *data, qint64 size)
{
    if (size == 0)
        return true;
    if (device->write(data, size) != size) {
        status = FileWriteError;
        return false;
    }
    return true;
}

void PackZipPrivate::addEntry(EntryType type, const QString &fileName, const QByteArray &data)
{
    if (type == Symlink)
        qDebug() << "adding" << entryTypeName(type) << ":" << fileName.toUtf8() << " -> " << data;
    else
        qDebug() << "adding" << entryTypeName(type) << ":" << fileName.toUtf8();

    // A device handed in closed is opened for writing on first use.
    if (!device->isOpen() && !device->open(QIODevice::WriteOnly)) {
        status = FileOpenError;
        return;
    }
    if (fileHeaders.size() >= c_maxEntries) {
        qWarning("QelZip: an archive holds at most %d entries, not adding more", c_maxEntries);
        status = FileWriteError;
        return;
    }
    // After a failed write, no further entry is added.
    if (status == FileWriteError)
        return;
    // Entries go at start_of_directory, the end of the last entry written; the directory itself is
    // only written at close.
    if (!device->seek(start_of_directory)) {
        status = FileWriteError;
        return;
    }

    // AutoCompress deflates data of 64 bytes or more; shorter data is stored as is.
    bool compress_it = compressionPolicy == AlwaysCompress;
    if (compressionPolicy == AutoCompress)
        compress_it = data.size() >= 64;

    FileHeader header;
    memset(&header.h, 0, sizeof(CentralFileHeader));
    writeUInt(header.h.signature, c_centralHeaderSignature);
    writeUShort(header.h.version_needed, c_versionNeeded);
    writeUInt(header.h.uncompressed_size, quint32(data.size()));
    writeMSDosDate(header.h.last_mod_file, QDateTime::currentDateTime());

    QByteArray compressed;
    const QByteArray *output = &data;
    if (compress_it) {
        const int res = compress(data, compressed);
        if (res == Z_OK) {
            output = &compressed;
        } else {
            // Storing keeps the entry whole where compressing it is not possible.
            qWarning("QelZip: Z_MEM_ERROR: Not enough memory to compress file, skipping");
            compress_it = false;
        }
    }
    writeUShort(header.h.compression_method, compress_it ? c_methodDeflated : c_methodStored);
    writeUInt(header.h.compressed_size, quint32(output->size()));
    // The checksum always covers the uncompressed data, whichever form is written.
    writeUInt(header.h.crc_32, quint32(crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                             uInt(data.size()))));
    writeUShort(header.h.general_purpose_bits, c_utf8Flag);

    // Names are kept as UTF-8, matching the flag set just above.
    header.file_name = fileName.toUtf8();
    if (header.file_name.size() > c_maxNameLength) {
        qWarning("QelQZip: Filename is too long, chopping it to 65535 bytes");
        header.file_name = header.file_name.left(c_maxNameLength);
    }
    if (header.file_name.size() + header.file_comment.size() > c_maxNameLength) {
        qWarning("QelZip: File comment is too long, chopping it to 65535 bytes");
        header.file_comment.truncate(c_maxNameLength - header.file_name.size());
    }
    writeUShort(header.h.file_name_length, quint16(header.file_name.size()));
    writeUShort(header.h.version_made, c_versionMadeBy);
    quint32 mode = permissionsToMode(permissions);
    // File-type bits chosen by the entry kind join the permission bits, and the whole mode goes in
    // the high 16 bits of the external attributes.
    mode |= type == Directory ? 0x4000 : type == Symlink ? 0xa000 : 0x8000;
    writeUInt(header.h.external_file_attributes, mode << 16);
    writeUInt(header.h.offset_local_header, start_of_directory);

    // Every offset and size, and the directory that follows, must fit the 32-bit fields.
    const quint64 end =
        quint64(start_of_directory) + c_localHeaderSize + quint64(header.file_name.size()) + quint64(output->size());
    const quint64 entryDirectoryBytes = c_centralHeaderSize + quint64(header.file_name.size()) +
                                        quint64(header.extra_field.size()) + quint64(header.file_comment.size());
    const quint64 directoryEnd =
        end + directoryBytes + entryDirectoryBytes + c_endOfDirectorySize + quint64(comment.size());
    // end becomes the next start_of_directory, so it must fit 32 bits. directoryEnd is the total
    // archive length, so it may reach c_maxOffset + 1, which is a last byte at 0xffffffff.
    if (end > c_maxOffset || directoryEnd > c_maxOffset + 1) {
        qWarning("QelZip: the archive would pass the 4 GiB limit, not adding more");
        status = FileWriteError;
        return;
    }

    // The local header is built from the central one. If any of the three writes fails, the header
    // is not kept and start_of_directory does not move.
    const LocalFileHeader local = toLocalHeader(header.h);
    if (!writeAll(reinterpret_cast<const char *>(local.bytes), c_localHeaderSize) ||
        !writeAll(header.file_name.constData(), header.file_name.size()) ||
        !writeAll(output->constData(), output->size()))
        return;
    // Only now does the entry count: its header is kept for the directory, and the next entry
    // starts where this one ended.
    fileHeaders.append(header);
    directoryBytes += entryDirectoryBytes;
    start_of_directory = quint32(device->pos());
}

void PackZipPrivate::writeDirectory()
{
    // After the last entry, writes each kept central header with its name, extra field and
    // comment, then the end record and the archive comment. The end record's unset bytes stay zero
    // from its initializer, and a failed write stops here with FileWriteError.
    if (!device->seek(start_of_directory)) {
        status = FileWriteError;
        return;
    }
    for (const FileHeader &header : qAsConst(fileHeaders)) {
        if (!writeAll(reinterpret_cast<const char *>(&header.h), c_centralHeaderSize) ||
            !writeAll(header.file_name.constData(), header.file_name.size()) ||
            !writeAll(header.extra_field.constData(), header.extra_field.size()) ||
            !writeAll(header.file_comment.constData(), header.file_comment.size()))
            return;
    }
    const quint32 dir_size = quint32(device->pos() - start_of_directory);
    uchar eod[c_endOfDirectorySize] = {};
    writeUInt(eod, c_endOfDirectorySignature);
    // Both entry-count fields of the end record get the same number.
    writeUShort(eod + 8, quint16(fileHeaders.size()));
    writeUShort(eod + 10, quint16(fileHeaders.size()));
    writeUInt(eod + 12, dir_size);
    writeUInt(eod + 16, start_of_directory);
    writeUShort(eod + 20, quint16(comment.size()));
    if (writeAll(reinterpret_cast<const char *>(eod), c_endOfDirectorySize))
        writeAll(comment.constData(), comment.size());
}

PackZip::PackZip(QIODevice *device)
    : d(new PackZipPrivate(device, false))
{
}

// The file is opened here and status is set from the outcome, so a failed open shows in status
// rather than in the constructor.
PackZip::PackZip(const QString &fileName, QIODevice::OpenMode mode)
{
    QFile *file = new QFile(fileName);
    const bool opened = file->open(mode);
    d = new PackZipPrivate(file, true);
    d->status = statusAfterOpen(*file, opened);
}

// QIODevice::close leaves the device not open, so if the user already called close, this close
// only closes again and writes no second directory.
PackZip::~PackZip()
{
    close();
    delete d;
}

void PackZip::addFile(const QString &fileName, const QByteArray &data)
{
    d->addEntry(PackZipPrivate::File, QDir::fromNativeSeparators(fileName), data);
}

void PackZip::addFile(const QString &fileName, QIODevice *device)
{
    // A device that is not yet readable is opened read-only here and closed after reading; a
    // device that is already readable is left open.
    const bool opened = !device->isReadable();
    if (opened && !device->open(QIODevice::ReadOnly)) {
        d->status = FileOpenError;
        return;
    }
    d->addEntry(PackZipPrivate::File, QDir::fromNativeSeparators(fileName), device->readAll());
    if (opened)
        device->close();
}

void PackZip::addFile(const QString &path)
{
    // A missing path adds nothing and leaves status unchanged. The entry is named by the file's
    // name alone, without its folders.
    if (!QFile::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        d->status = FileOpenError;
        return;
    }
    d->addEntry(PackZipPrivate::File, QFileInfo(path).fileName(), file.readAll());
}

void PackZip::addDirectory(const QString &dirName)
{
    QString name = QDir::fromNativeSeparators(dirName);
    // Folder entries are told apart by the trailing slash.
    if (!name.endsWith(QLatin1Char('/')))
        name.append(QLatin1Char('/'));
    d->addEntry(PackZipPrivate::Directory, name, QByteArray());
}

void PackZip::addSymLink(const QString &fileName, const QString &destination)
{
    // The link's target, in local 8-bit encoding, becomes the entry's data.
    d->addEntry(PackZipPrivate::Symlink, QDir::fromNativeSeparators(fileName), destination.toLocal8Bit());
}

void PackZip::setCompressionPolicy(CompressionPolicy policy) { d->compressionPolicy = policy; }

CompressionPolicy PackZip::compressionPolicy() const { return d->compressionPolicy; }

void PackZip::setCreationPermissions(QFile::Permissions permissions) { d->permissions = permissions; }

QFile::Permissions PackZip::creationPermissions() const { return d->permissions; }

void PackZip::close()
{
    // A device that is not open for writing, or is already closed, is only closed; otherwise the
    // directory and end record are written first.
    if (!(d->device->openMode() & QIODevice::WriteOnly)) {
        d->device->close();
        return;
    }
    d->writeDirectory();
    d->device->close();
}

QIODevice *PackZip::device() const { return d->device; }

bool PackZip::exists() const
{
    // A device that is not a QFile always counts as existing.
    QFile *file = qobject_cast<QFile *>(d->device);
    return file ? file->exists() : true;
}

int PackZip::status() const { return d->status; }

} // namespace QelZip

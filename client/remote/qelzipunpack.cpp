/*
 * Reads a zip archive from a device and extracts it. scanFiles parses the central directory once
 * into fileHeaders, starting from the end record near the tail; each public query calls it first,
 * and dirtyFileTree keeps it from running twice. entryData follows one header to its local header
 * and checks method, encryption and sizes against the archive. It then reads and inflates the data
 * and checks the CRC-32. extractAll checks every entry before writing anything, then creates
 * folders and files, then links, then folder modes. It refuses '..' components, links that lead
 * out of the destination, and paths that pass through a link.
 */
#include "qelzip_p.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <algorithm>

#include <zlib.h>

namespace QelZip {

namespace {

// The longest target of a symbolic link that extraction accepts.
const int c_maxLinkTarget = 4096;

// True only for a whole '..' component: 'a/../b' matches, while 'a..b' and '..a' do not.
bool hasDotDotComponent(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

bool isSymLink(const QString &path) { return QFileInfo(path).isSymLink(); }

// Creates the folders of `relative` under `root` one by one; fails on any component that
// is a symbolic link or not a folder, so nothing is ever made or written through a link.
bool makePathUnder(const QString &root, const QString &relative)
{
    // With root '/out' and 'a/b', this checks '/out/a' and then '/out/a/b'. Each missing level is
    // made with one mkdir, only after the level above it was checked. Empty parts are skipped, so
    // 'a//b' acts as 'a/b', and an empty relative path makes nothing and succeeds.
    QString current = root;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QFileInfo info(current);
        if (info.isSymLink()) {
            qWarning() << "QelZip: refusing to extract through the symbolic link" << current;
            return false;
        }
        if (info.isDir())
            continue;
        // Anything at this path that is neither a link nor a folder, such as a file, fails the
        // whole path.
        if (info.exists() || !QDir().mkdir(current)) {
            qWarning() << "QelZip: cannot create the folder" << current;
            return false;
        }
    }
    return true;
}

QString parentOf(const QString &path)
{
    // 'a/b/c' gives 'a/b'; a name without a slash gives an empty text, which makePathUnder treats
    // as the root itself.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Makes the parent folders of an entry under the root and removes a link standing at the
// entry's own path; the full path, or an empty text when either fails.
QString prepareTarget(const QString &root, const QString &relative)
{
    if (!makePathUnder(root, parentOf(relative)))
        return QString();
    const QString target = root + QLatin1Char('/') + relative;
    // A link already at the target is removed, so the write or link creation that follows acts on
    // this path and not on wherever the link points.
    if (isSymLink(target) && !QFile::remove(target))
        return QString();
    return target;
}

// Whether a link at `linkPath` (relative to the root) pointing at `target` stays under the
// root: the target is relative, never climbs above the root, and goes through no other
// link, either one of the archive's or one already on disk.
bool linkStaysInside(const QString &root, const QString &linkPath, const QString &target,
                     const QSet<QString> &archiveLinks)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // current holds the folders, relative to the root, that the target is resolved from, starting
    // at the link's own folder. A link 'a/b/l' to '../x' goes [a, b] -> [a] -> [a, x] and passes.
    // A link 'l' to '../x' finds current empty at '..' and fails.
    QStringList current = parentOf(linkPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (current.isEmpty())
                return false;
            current.removeLast();
            continue;
        }
        current.append(part);
        // Only components before the last are checked for links; the last one is what the link
        // itself names.
        if (i + 1 < parts.size()) {
            const QString relative = current.join(QLatin1Char('/'));
            if (archiveLinks.contains(relative) || isSymLink(root + QLatin1Char('/') + relative))
                return false;
        }
    }
    return true;
}

} // namespace

void UnpackZipPrivate::scanFiles()
{
    // dirtyFileTree is cleared before parsing, so a damaged archive is not parsed again, and the
    // entries read before the damage stay in fileHeaders.
    if (!dirtyFileTree)
        return;
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        status = FileOpenError;
        return;
    }
    if (!(device->openMode() & QIODevice::ReadOnly)) {
        status = FileReadError;
        return;
    }
    dirtyFileTree = false;

    uchar tmp[4];
    device->seek(0);
    // An archive must begin with a local header; otherwise no entries are read.
    if (device->read(reinterpret_cast<char *>(tmp), 4) != 4 || readUInt(tmp) != c_localHeaderSignature) {
        qWarning("QelZip: not a zip file!");
        return;
    }

    // The end record lies in the last 65535 + 22 bytes; search them backwards in memory.
    const qint64 size = device->size();
    // A file shorter than that is searched whole.
    const qint64 tailSize = qMin<qint64>(size, c_endOfDirectorySize + 0xffff);
    if (tailSize < c_endOfDirectorySize || !device->seek(size - tailSize)) {
        qWarning("QelZip: EndOfDirectory not found");
        return;
    }
    const QByteArray tail = device->read(tailSize);
    if (tail.size() != tailSize) {
        qWarning("QelZip: EndOfDirectory not found");
        return;
    }
    const uchar *tailData = reinterpret_cast<const uchar *>(tail.constData());
    int i = 0;
    const uchar *eod = nullptr;
    // i is the number of bytes between a candidate's fixed record and the end of the file, where
    // the comment lies. For an archive with a 10-byte comment, the match comes at i = 10.
    for (; tailSize - c_endOfDirectorySize - i >= 0 && i <= 0xffff; ++i) {
        const uchar *candidate = tailData + tailSize - c_endOfDirectorySize - i;
        if (readUInt(candidate) == c_endOfDirectorySignature) {
            eod = candidate;
            break;
        }
    }
    if (!eod) {
        qWarning("QelZip: EndOfDirectory not found");
        return;
    }

    const int num_dir_entries = readUShort(eod + 10);
    start_of_directory = readUInt(eod + 16);
    const int comment_length = readUShort(eod + 20);
    qDebug("start_of_directory at %u, num_dir_entries=%d", start_of_directory, num_dir_entries);
    // A comment length that disagrees with the record's position only draws a warning; taking at
    // most i bytes keeps the comment inside the tail that was read.
    if (comment_length != i)
        qWarning("QelZip: failed to parse zip file.");
    comment = QByteArray(reinterpret_cast<const char *>(eod) + c_endOfDirectorySize, qMin(comment_length, i));

    if (!device->seek(start_of_directory)) {
        qWarning("QelZip: Failed to read complete header, index may be incomplete");
        return;
    }
    // Headers are read back to back from the directory offset. A short read or wrong signature
    // ends the scan and keeps the entries read before it.
    for (int entry = 0; entry < num_dir_entries; ++entry) {
        FileHeader header;
        if (device->read(reinterpret_cast<char *>(&header.h), c_centralHeaderSize) != c_centralHeaderSize) {
            qWarning("QelZip: Failed to read complete header, index may be incomplete");
            break;
        }
        if (readUInt(header.h.signature) != c_centralHeaderSignature) {
            qWarning("QelZip: invalid header signature, index may be incomplete");
            break;
        }
        // Reads one variable field whose length the header gives; false on a short read.
        auto readField = [this](QByteArray &field, const uchar *length) {
            // The length comes from the header's own field, so a truncated directory shows up as a
            // short read.
            const int size = readUShort(length);
            field = device->read(size);
            return field.size() == size;
        };
        if (!readField(header.file_name, header.h.file_name_length)) {
            qWarning("QelZip: Failed to read filename from zip index, index may be incomplete");
            break;
        }
        if (!readField(header.extra_field, header.h.extra_field_length)) {
            qWarning("QelZip: Failed to read extra field in zip file, skipping file, index may be incomplete");
            break;
        }
        if (!readField(header.file_comment, header.h.file_comment_length)) {
            qWarning("QelZip: Failed to read read file comment, index may be incomplete");
            break;
        }
        qDebug("found file '%s'", header.file_name.constData());
        fileHeaders.append(header);
    }
}

bool UnpackZipPrivate::entryData(int index, QByteArray &out)
{
    out.clear();
    const FileHeader &fh = fileHeaders.at(index);
    // Only the low byte of the needed version is compared; the high byte is the host system.
    const int version = readUShort(fh.h.version_needed) & 0xff;
    if (version > c_versionNeeded) {
        qWarning("QelZip: .ZIP specification version %d implementationis needed to extract the data.", version);
        return false;
    }

    uchar local[c_localHeaderSize];
    const qint64 offset = readUInt(fh.h.offset_local_header);
    if (!device->seek(offset) ||
        device->read(reinterpret_cast<char *>(local), c_localHeaderSize) != c_localHeaderSize ||
        readUInt(local) != c_localHeaderSignature) {
        qWarning("QelZip: no local header for entry %d", index);
        return false;
    }
    // The data starts after the local header's own name and extra field, whose lengths can differ
    // from those in the central header.
    const qint64 dataOffset = offset + c_localHeaderSize + readUShort(local + 26) + readUShort(local + 28);
    // The method comes from the local header; the sizes and checksum come from the central one.
    const int compression_method = readUShort(local + 8);
    const qint64 compressed_size = readUInt(fh.h.compressed_size);
    const qint64 uncompressed_size = readUInt(fh.h.uncompressed_size);

    // Bit 0 of the general purpose flags marks an encrypted entry.
    if (readUShort(fh.h.general_purpose_bits) & 1) {
        qWarning("QelZip: Unsupported encryption method is needed to extract the data.");
        return false;
    }
    if (compression_method != c_methodStored && compression_method != c_methodDeflated) {
        qWarning("QelZip: Unsupported compression method %d is needed to extract the data.", compression_method);
        return false;
    }
    // Sizes and offsets stay 64-bit until checked: both sizes must fit one byte array.
    const qint64 expandable =
        compression_method == c_methodStored ? compressed_size : compressed_size * c_maxDeflateRatio;
    // A deflated entry of 1000 compressed bytes may claim at most 1000 * c_maxDeflateRatio bytes
    // expanded, and a stored entry may not claim more than it holds. The data must also end inside
    // the device.
    if (dataOffset + compressed_size > device->size() || compressed_size > c_maxEntrySize ||
        uncompressed_size > c_maxEntrySize || uncompressed_size > expandable) {
        qWarning("QelZip: the sizes of entry %d do not fit the archive", index);
        return false;
    }
    if (!device->seek(dataOffset)) {
        qWarning("QelZip: cannot read the data of entry %d", index);
        return false;
    }
    // A stored entry is read straight into the result; a deflated one goes through a read
    // buffer that is kept for the next entry.
    QByteArray &input = compression_method == c_methodStored ? out : m_readBuffer;
    input.resize(int(compressed_size));
    if (device->read(input.data(), compressed_size) != compressed_size) {
        qWarning("QelZip: cannot read the data of entry %d", index);
        out.clear();
        return false;
    }

    if (compression_method == c_methodStored) {
        // Stored data is cut to its announced size, which the check above keeps no larger than the
        // bytes read.
        out.truncate(int(uncompressed_size));
    } else {
        // Exactly the announced size: a stream that needs more room, or ends short, is damaged.
        out.resize(int(qMax<qint64>(uncompressed_size, 1)));
        // len goes in as the room available and comes back as the bytes produced; the buffer is at
        // least one byte even for an empty entry.
        ulong len = ulong(out.size());
        const int res = QelZip::inflate(reinterpret_cast<uchar *>(out.data()), &len,
                                        reinterpret_cast<const uchar *>(input.constData()), ulong(input.size()));
        if (res == Z_MEM_ERROR) {
            qWarning("QelZip: Z_MEM_ERROR: Not enough memory");
            out.clear();
            return false;
        }
        if (res != Z_OK || qint64(len) != uncompressed_size) {
            qWarning("QelZip: Z_DATA_ERROR: Input data is corrupted");
            out.clear();
            return false;
        }
        out.truncate(int(len));
    }

    const quint32 crc =
        quint32(crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())));
    // The checksum covers the uncompressed result for both methods; on a mismatch the output is
    // discarded.
    if (crc != readUInt(fh.h.crc_32)) {
        qWarning("QelZip: CRC-32 mismatch in entry %d", index);
        out.clear();
        return false;
    }
    return true;
}

QFile::Permissions UnpackZipPrivate::extractedPermissions(int index) const
{
    // The host system is the high byte of the version-made field.
    QFile::Permissions permissions = fillFileInfo(index).permissions;
    // DOS attributes know only read-only; nobody but the owner gets to write.
    if (isDosHost(readUShort(fileHeaders.at(index).h.version_made) >> 8))
        permissions &= ~(QFile::WriteGroup | QFile::WriteOther);
    return permissions;
}

// Returns false at the first problem. The checking passes write nothing, but a failure in a
// writing pass leaves whatever was already extracted in place.
bool UnpackZipPrivate::extractAll(const QString &destinationDir, qint64 maxTotalBytes)
{
    scanFiles();
    QVector<ZipFileInfo> infos;
    for (int i = 0; i < fileHeaders.size(); ++i)
        infos.append(fillFileInfo(i));

    // Everything is checked before anything is written.
    qint64 total = 0;
    QSet<QString> archiveLinks;
    for (const ZipFileInfo &info : qAsConst(infos)) {
        if (hasDotDotComponent(info.filePath))
            return false;
        if (!info.isDir && !info.isFile && !info.isSymLink) {
            qWarning() << "QelZip: entry of unknown type, not extracting" << info.filePath;
            return false;
        }
        if (!info.isDir && info.filePath.isEmpty()) {
            qWarning("QelZip: entry without a name, not extracting");
            return false;
        }
        // The sizes fillFileInfo reports are summed before anything is written. With a limit of
        // 100 and entries of 60 and 50 bytes, the second entry makes 110 and stops the extraction.
        total += info.size;
        if (total > maxTotalBytes) {
            qWarning("QelZip: the archive holds more than %lld bytes, not extracting", maxTotalBytes);
            return false;
        }
        // Every link path is gathered first, so each link's target is also checked against links
        // that come later in the archive.
        if (info.isSymLink)
            archiveLinks.insert(info.filePath);
    }

    if (!QDir().mkpath(destinationDir))
        return false;
    // The root is absolute, so every later path and link check is built on one fixed prefix.
    const QString root = QFileInfo(destinationDir).absoluteFilePath();

    // Link targets are read and checked before any folder or file is made, and they are kept for
    // the link pass.
    QVector<QByteArray> linkTargets(infos.size());
    for (int i = 0; i < infos.size(); ++i) {
        const ZipFileInfo &info = infos.at(i);
        if (!info.isSymLink)
            continue;
        // A target longer than c_maxLinkTarget bytes is refused before its data is read.
        if (info.size > c_maxLinkTarget || !entryData(i, linkTargets[i])) {
            qWarning() << "QelZip: cannot read the target of the link" << info.filePath;
            return false;
        }
        if (!linkStaysInside(root, info.filePath, QString::fromLocal8Bit(linkTargets.at(i)), archiveLinks)) {
            qWarning() << "QelZip: the link" << info.filePath << "leads out of the folder, not extracting";
            return false;
        }
    }

    QVector<int> directories;
    for (int i = 0; i < infos.size(); ++i) {
        const ZipFileInfo &info = infos.at(i);
        if (info.isDir) {
            // A folder entry is made level by level and remembered for the permission pass.
            if (!makePathUnder(root, info.filePath))
                return false;
            directories.append(i);
            continue;
        }
        if (!info.isFile)
            continue;
        // Parents are made first and any link at the file's own path is removed, so the write
        // below lands under the root.
        const QString target = prepareTarget(root, info.filePath);
        // The whole entry is read into memory before the file is opened.
        QByteArray data;
        if (target.isEmpty() || !entryData(i, data))
            return false;
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        if (file.write(data) != data.size())
            return false;
        if (!file.setPermissions(extractedPermissions(i)))
            return false;
        file.close();
    }

    // Links last, so that no file of the archive is ever written through one.
    for (int i = 0; i < infos.size(); ++i) {
        const ZipFileInfo &info = infos.at(i);
        if (!info.isSymLink)
            continue;
        const QString target = prepareTarget(root, info.filePath);
        // The link text is used exactly as read, since linkStaysInside already checked it.
        if (target.isEmpty() || !QFile::link(QString::fromLocal8Bit(linkTargets.at(i)), target))
            return false;
    }

    // Folder modes last, deepest first, so that a read-only folder still receives its files.
    std::sort(directories.begin(), directories.end(), [&infos](int a, int b) {
        // Deeper paths have more slashes, so 'a/b/' sorts before 'a/'.
        return infos.at(a).filePath.count(QLatin1Char('/')) > infos.at(b).filePath.count(QLatin1Char('/'));
    });
    for (int i : qAsConst(directories)) {
        const ZipFileInfo &info = infos.at(i);
        // A folder entry with an empty path names the root itself and keeps its mode.
        if (info.filePath.isEmpty())
            continue;
        if (!QFile::setPermissions(root + QLatin1Char('/') + info.filePath, extractedPermissions(i)))
            return false;
    }
    return true;
}

UnpackZip::UnpackZip(QIODevice *device)
    : d(new UnpackZipPrivate(device, false))
{
}

// status is set from the outcome of the open; the archive is not read until a query calls
// scanFiles.
UnpackZip::UnpackZip(const QString &fileName, QIODevice::OpenMode mode)
{
    QFile *file = new QFile(fileName);
    const bool opened = file->open(mode);
    d = new UnpackZipPrivate(file, true);
    d->status = statusAfterOpen(*file, opened);
}

UnpackZip::~UnpackZip()
{
    // The device is closed before the private part is deleted.
    close();
    delete d;
}

int UnpackZip::count()
{
    d->scanFiles();
    return d->fileHeaders.size();
}

ZipFileInfo UnpackZip::entryInfoAt(int index)
{
    d->scanFiles();
    // An index out of range gives a default ZipFileInfo.
    if (index >= 0 && index < d->fileHeaders.size())
        return d->fillFileInfo(index);
    return ZipFileInfo();
}

QVector<ZipFileInfo> UnpackZip::fileInfoList()
{
    d->scanFiles();
    QVector<ZipFileInfo> files;
    files.reserve(d->fileHeaders.size());
    for (int i = 0; i < d->fileHeaders.size(); ++i)
        files.append(d->fillFileInfo(i));
    return files;
}

QByteArray UnpackZip::fileData(const QString &fileName)
{
    d->scanFiles();
    // The first entry whose decoded name matches wins. A missing name and a failed read both give
    // an empty array, just as an empty file does.
    for (int i = 0; i < d->fileHeaders.size(); ++i) {
        if (d->decodedName(i) == fileName) {
            QByteArray data;
            d->entryData(i, data);
            return data;
        }
    }
    return QByteArray();
}

bool UnpackZip::extractAll(const QString &destinationDir, qint64 maxTotalBytes)
{
    return d->extractAll(destinationDir, maxTotalBytes);
}

void UnpackZip::close() { d->device->close(); }

QIODevice *UnpackZip::device() const { return d->device; }

bool UnpackZip::exists() const
{
    // A device that is not a QFile always counts as existing.
    QFile *file = qobject_cast<QFile *>(d->device);
    return file ? file->exists() : true;
}

bool UnpackZip::isReadable() const { return d->device->isReadable(); }

int UnpackZip::status() const { return d->status; }

} // namespace QelZip

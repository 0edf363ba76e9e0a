// A small writer of MaxMind DB files for the tests: an IPv4 search tree with 24-bit
// records, the 16-byte separator, a data section of {"country": {"iso_code": code}} maps
// and the metadata map. Options make the broken databases the reader must refuse.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <cstdint>

class MmdbTestWriter
{
public:
    // Maps an IPv4 network, as "a.b.c.d/len", to a country code.
    void add(const QString &network, const QByteArray &isoCode) { m_networks.append({network, isoCode}); }

    // Written as binary_format_major_version in the metadata. Any value other than 2 gives a file
    // of another format version.
    int majorVersion = 2;
    // A node count larger than the tree written, so that the tree does not fit.
    int extraNodes = 0;

    QByteArray build() const
    {
        struct Node {
            // Entry i of the data section is stored as -(i + 2): entry 0 becomes -2 and entry 1
            // becomes -3, which keeps them apart from -1 (empty) and from node numbers.
            qint64 child[2] = {-1, -1}; // -1 empty, >= 0 node, <= -2 data entry -(i + 2)
        };
        QVector<Node> nodes(1);
        QByteArray data;
        QVector<int> dataOffsets;
        for (const auto &n : m_networks) {
            const QStringList parts = n.first.split(QLatin1Char('/'));
            const QStringList octets = parts.at(0).split(QLatin1Char('.'));
            quint32 address = 0;
            for (const QString &o : octets)
                address = address << 8 | o.toUInt();
            const int length = parts.at(1).toInt();
            dataOffsets.append(data.size());
            data += map(1) + string("country") + map(1) + string("iso_code") + string(n.second);
            int at = 0;
            for (int bit = 0; bit < length; ++bit) {
                const int side = (address >> (31 - bit)) & 1;
                if (bit == length - 1) {
                    // The last bit of the prefix stores the data entry in place of a child node.
                    nodes[at].child[side] = -(dataOffsets.size() - 1) - 2;
                } else {
                    if (nodes[at].child[side] < 0) {
                        nodes[at].child[side] = nodes.size();
                        nodes.append(Node());
                    }
                    at = int(nodes[at].child[side]);
                }
            }
        }
        // extraNodes enlarges the node count written in the metadata and in every record beyond
        // the nodes actually written.
        const quint32 nodeCount = quint32(nodes.size() + extraNodes);
        QByteArray out;
        for (const Node &node : nodes) {
            for (int side = 0; side < 2; ++side) {
                // A record equal to the node count means no data. A data record is the node count
                // plus 16 plus the entry's offset in the data section, since the 16-byte separator
                // lies between tree and data.
                quint32 record = nodeCount; // nothing found
                if (node.child[side] >= 0)
                    record = quint32(node.child[side]);
                else if (node.child[side] <= -2)
                    record = nodeCount + 16 + quint32(dataOffsets.at(int(-node.child[side] - 2)));
                // Each record is 24 bits, big-endian, left child first, so every node takes six
                // bytes.
                out += char(record >> 16);
                out += char(record >> 8);
                out += char(record);
            }
        }
        out += QByteArray(16, '\0');
        out += data;
        // The marker sequence that, in the MaxMind DB format, precedes the metadata map.
        out += QByteArray("\xAB\xCD\xEFMaxMind.com");
        // Nine entries follow, matching the nine key and value pairs below.
        out += map(9);
        out += string("binary_format_major_version") + uint16(quint16(majorVersion));
        out += string("binary_format_minor_version") + uint16(0);
        out += string("build_epoch") + uint64(1700000000);
        out += string("database_type") + string("Test-Country");
        out += string("description") + map(1) + string("en") + string("test database");
        out += string("ip_version") + uint16(4);
        out += string("languages") + array(1) + string("en");
        out += string("node_count") + uint32(nodeCount);
        out += string("record_size") + uint16(24);
        return out;
    }

private:
    // Control byte: type 7 (map) in the top three bits and the entry count in the low five.
    static QByteArray map(int entries) { return QByteArray(1, char(7 << 5 | entries)); }
    // Array is an extended type: the first byte has type bits 0 and holds the size, and the next
    // byte holds 11 - 7.
    static QByteArray array(int entries) { return QByteArray(1, char(entries)) + char(11 - 7); }
    // Type 2 (UTF-8 string) with its length in the low five bits, which fits lengths up to 28; all
    // keys and codes written here are shorter.
    static QByteArray string(const QByteArray &s) { return char(2 << 5 | s.size()) + s; }
    static QByteArray bigEndian(quint64 v, int bytes)
    {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char(v >> (8 * i));
        return out;
    }
    static QByteArray uint16(quint16 v) { return char(5 << 5 | 2) + bigEndian(v, 2); }
    static QByteArray uint32(quint32 v) { return char(6 << 5 | 4) + bigEndian(v, 4); }
    // Extended type 9 (uint64): size 8 in the first byte, 9 - 7 in the second, then eight
    // big-endian bytes.
    static QByteArray uint64(quint64 v) { return QByteArray(1, char(8)) + char(9 - 7) + bigEndian(v, 8); }

    QVector<QPair<QString, QByteArray>> m_networks;
};

/*
 * Pure helpers that turn dashboard answers into values for the client. One group pulls the method
 * name out of a request query, compares version strings and sorts the JSON envelope into an error
 * code. Another checks the versions answer against minima. The payload readers take the envelope's
 * "data" and pull out wallet names, string lists, node IP, fee, dump and keys. Each reader returns
 * false when the payload lacks the expected shape and leaves its output untouched in that case,
 * which lets readAnswer report base + 60000.
 */
#include "qelnodeweb3parse.h"

#include <QRegularExpression>
#include <QVector>

namespace {
const QString c_incorrectId = QStringLiteral("Incorrect id");

// Decimal value of a version part; 0 when it is not a number.
qlonglong partValue(const QVector<QStringRef> &parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qlonglong value = parts.at(index).toLongLong(&ok, 10);
    return ok ? value : 0;
}
} // namespace

QString extractMethod(const QString &request)
{
    // Captures up to the next '&' or the end. "/?method=GetFee&net=x" gives "GetFee". A query
    // without "?method=" gives an empty name, which finds no row in the method table.
    static const QRegularExpression s_method(QStringLiteral("\\?method=([^&]+)"));
    const QRegularExpressionMatch match = s_method.match(request);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isVersionLessThan(const QString &a, const QString &b)
{
    // '-' and '.' both split, so "2.1-15" has the parts 2, 1, 15. Parts are compared as numbers
    // from the left, and the first difference decides. So "2.10" is not less than "2.9", and
    // "2.1-9" is less than "2.1-15". Equal versions return false.
    static const QRegularExpression s_separators(QStringLiteral("[-.]"));
    const QVector<QStringRef> left = a.splitRef(s_separators);
    const QVector<QStringRef> right = b.splitRef(s_separators);
    const int count = qMax(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const qlonglong l = partValue(left, i);
        const qlonglong r = partValue(right, i);
        if (l != r)
            return l < r;
    }
    return false;
}

QelWeb3Envelope qelWeb3CheckEnvelope(const QString &replyData, int baseErrorCode, const QString &replyName)
{
    QelWeb3Envelope out;
    QJsonParseError parseError;
    out.doc = QJsonDocument::fromJson(replyData.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        out.result = QelWeb3Envelope::NotJson;
        out.errorCode = baseErrorCode + 30000;
        out.errorString = QStringLiteral("Unable to parse json data");
        out.errorGuiMessage = QStringLiteral("Invalid WEB3 response data");
        return out;
    }
    // A JSON document that is an array gives an empty object here. Its status is then empty, and
    // it falls through to the failure branches.
    const QJsonObject object = out.doc.object();
    const QString status = object.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("ok")) {
        out.result = QelWeb3Envelope::Ok;
        return out;
    }
    // The incorrectId flag is set on its own. Such an answer is still classed as FailedWithMessage
    // with base + 40000, and the client decides whether to resend Connect.
    const QJsonValue message = object.value(QStringLiteral("errorMsg"));
    if (message.isString() && message.toString() == c_incorrectId)
        out.incorrectId = true;
    if (message.isString() && !message.toString().isEmpty()) {
        out.result = QelWeb3Envelope::FailedWithMessage;
        out.errorCode = baseErrorCode + 40000;
        out.errorString = message.toString();
        out.errorGuiMessage = QStringLiteral("Request \"%1\" status is \"%2\"").arg(replyName, status);
        return out;
    }
    // Reached when the status is not "ok" and errorMsg is missing, not a string or empty.
    out.result = QelWeb3Envelope::FailedWithoutMessage;
    out.errorCode = baseErrorCode + 50000;
    out.errorString = QStringLiteral("Error, details missing");
    out.errorGuiMessage = out.errorString;
    return out;
}

QelWeb3Versions qelWeb3CheckVersions(const QByteArray &body, const QString &minDashboard, const QString &minNode)
{
    QelWeb3Versions out;
    // A body that is not JSON gives an empty object, so it is reported as 231 (no status). A
    // status string other than "ok" gives 230.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue status = object.value(QStringLiteral("status"));
    if (!status.isString()) {
        out.errorCode = 231;
        out.message = QStringLiteral("Status not found in JSON response");
        return out;
    }
    if (status.toString() != QLatin1String("ok")) {
        out.errorCode = 230;
        out.message = QStringLiteral("Invalid status value");
        return out;
    }
    // A missing version key gives an empty string. Its parts all read as 0, so it counts as older
    // than any minimum with a nonzero part.
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    out.dashboard = data.value(QStringLiteral("vantris-dashboard")).toString();
    out.node = data.value(QStringLiteral("vantris-node")).toString();
    const bool dashboardOld = isVersionLessThan(out.dashboard, minDashboard);
    const bool nodeOld = isVersionLessThan(out.node, minNode);
    // When neither is older, errorCode and message keep their constructed values.
    if (dashboardOld && nodeOld) {
        out.errorCode = 232;
        out.message = QStringLiteral("Update required for both dashboard and node.");
    } else if (dashboardOld) {
        out.errorCode = 233;
        out.message = QStringLiteral("Update required for dashboard. ") + QStringLiteral("Current version: ") +
                      out.dashboard + QStringLiteral(", required: ") + minDashboard + QStringLiteral(".");
    } else if (nodeOld) {
        out.errorCode = 234;
        out.message = QStringLiteral("Update required for node. ") + QStringLiteral("Current version: ") + out.node +
                      QStringLiteral(", required: ") + minNode + QStringLiteral(".");
    }
    return out;
}

bool qelWeb3StatusIsOk(const QString &replyData)
{
    // Unlike qelWeb3CheckEnvelope, a body that is not JSON simply yields false here.
    const QJsonObject object = QJsonDocument::fromJson(replyData.toUtf8()).object();
    const QJsonValue status = object.value(QStringLiteral("status"));
    return status.isString() && status.toString() == QLatin1String("ok");
}

bool qelWeb3WalletNames(const QJsonValue &data, QStringList &names)
{
    if (!data.isArray())
        return false;
    names.clear();
    // A non-object element is taken through toString, so a string becomes a name and any other
    // value becomes an empty name. Wallet objects with status "non-Active" are skipped.
    for (const QJsonValue &element : data.toArray()) {
        if (!element.isObject()) {
            names << element.toString();
            continue;
        }
        const QJsonObject wallet = element.toObject();
        if (wallet.value(QStringLiteral("status")).toString() == QLatin1String("non-Active"))
            continue;
        names << wallet.value(QStringLiteral("name")).toString();
    }
    return true;
}

bool qelWeb3Strings(const QJsonValue &data, QStringList &strings)
{
    if (!data.isArray())
        return false;
    strings.clear();
    // Elements that are not strings are dropped, so the list can be shorter than the array.
    for (const QJsonValue &element : data.toArray())
        if (element.isString())
            strings << element.toString();
    return true;
}

bool qelWeb3ObjectString(const QJsonValue &data, const QString &key, QString &out)
{
    // Succeeds only when data is an object whose key holds a string. A number under the key fails.
    const QJsonValue value = data.toObject().value(key);
    if (!data.isObject() || !value.isString())
        return false;
    out = value.toString();
    return true;
}

bool qelWeb3NodeIp(const QJsonObject &answer, QJsonObject &out)
{
    // A missing "data" fails. An object is taken as is. An array is merged into one object from
    // the first key of each element, in key order, with later duplicate keys replacing earlier
    // ones: [{"a":1},{"b":2}] gives {"a":1,"b":2}. Any other data value yields the whole answer.
    const auto found = answer.constFind(QStringLiteral("data"));
    if (found == answer.constEnd())
        return false;
    const QJsonValue data = found.value();
    if (data.isObject()) {
        out = data.toObject();
    } else if (data.isArray()) {
        out = QJsonObject();
        for (const QJsonValue &element : data.toArray()) {
            const QJsonObject item = element.toObject();
            if (!item.isEmpty())
                out.insert(item.constBegin().key(), item.constBegin().value());
        }
    } else {
        out = answer;
    }
    return true;
}

bool qelWeb3FeeCoins(const QJsonObject &data, const QString &network, QString &fee)
{
    // The path is data[network].network_fee.fee_coins. A missing link anywhere, or a fee_coins
    // that is not a string, returns false.
    const QJsonValue feeCoins = data.value(network)
                                    .toObject()
                                    .value(QStringLiteral("network_fee"))
                                    .toObject()
                                    .value(QStringLiteral("fee_coins"));
    if (!feeCoins.isString())
        return false;
    fee = feeCoins.toString();
    return true;
}

bool qelWeb3NodeDump(const QJsonValue &data, QList<QMap<QString, QString>> &dump)
{
    if (!data.isArray())
        return false;
    dump.clear();
    // A non-object element still adds an empty map, so the list keeps the array's length.
    // Non-string values become empty strings.
    for (const QJsonValue &element : data.toArray()) {
        QMap<QString, QString> entry;
        const QJsonObject object = element.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            entry.insert(it.key(), it.value().toString());
        dump << entry;
    }
    return true;
}

bool qelWeb3ListKeys(const QJsonValue &data, QList<QString> &keys)
{
    // Expects {"keys":[...]}. An element without a string "pKey hash" adds an empty string.
    const QJsonValue list = data.toObject().value(QStringLiteral("keys"));
    if (!data.isObject() || !list.isArray())
        return false;
    keys.clear();
    for (const QJsonValue &element : list.toArray())
        keys << element.toObject().value(QStringLiteral("pKey hash")).toString();
    return true;
}

// Records every signal of a dashboard client as one line each, "name(arg,arg)", in the
// order they come: lists joined by ",", JSON in its compact form, node-dump maps as
// "key=value;key=value".
#pragma once

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStringList>
#include <QTest>

#include "qelnodeweb3.h"

// Turns each signal of one QelNodeWeb3 into a text line, so a test can compare a whole sequence of
// signals with a single QStringList.
class Web3SignalLog
{
public:
    // Every connection uses m_context as its context object, so Qt drops all of them when the log
    // is destroyed. The lambdas capture this, so no signal reaches a log that is already gone.
    explicit Web3SignalLog(QelNodeWeb3 &web3)
    {
        using W = QelNodeWeb3;
        QObject *c = &m_context;
        // The error code is written in decimal ahead of the text, e.g. code 330000 with text "x"
        // gives "sigError(330000,x)".
        QObject::connect(&web3, &W::sigError, c, [this](int code, QString text) {
            add("sigError", {QString::number(code), text});
        });
        QObject::connect(&web3, &W::sigReceivedWalletsList, c,
                         [this](QStringList l) { add("sigReceivedWalletsList", l); });
        QObject::connect(&web3, &W::sigReceivedNetworksList, c,
                         [this](QStringList l) { add("sigReceivedNetworksList", l); });
        QObject::connect(&web3, &W::sigWalletDataReady, c,
                         [this](QJsonArray a) { add("sigWalletDataReady", {json(a)}); });
        QObject::connect(&web3, &W::sigReceivedCertificatestList, c,
                         [this](QStringList l) { add("sigReceivedCertificatestList", l); });
        QObject::connect(&web3, &W::sigCreatedCertificate, c, [this](QString s) { add("sigCreatedCertificate", {s}); });
        QObject::connect(&web3, &W::sigCondTxCreateSuccess, c,
                         [this](QString s) { add("sigCondTxCreateSuccess", {s}); });
        QObject::connect(&web3, &W::sigMempoolContainHash, c, [this]() { add("sigMempoolContainHash", {}); });
        QObject::connect(&web3, &W::sigLedgerContainHash, c, [this]() { add("sigLedgerContainHash", {}); });
        QObject::connect(&web3, &W::sigOrderList, c, [this](QJsonArray a) { add("sigOrderList", {json(a)}); });
        QObject::connect(&web3, &W::sigNodeIp, c, [this](QJsonObject o) { add("sigNodeIp", {json(o)}); });
        QObject::connect(&web3, &W::sigNetId, c, [this](QString s) { add("sigNetId", {s}); });
        QObject::connect(&web3, &W::sigFee, c, [this](QString s) { add("sigFee", {s}); });
        QObject::connect(&web3, &W::sigFeeData, c, [this](QJsonObject o) { add("sigFeeData", {json(o)}); });
        QObject::connect(&web3, &W::connectionIdReceived, c, [this](QString s) { add("connectionIdReceived", {s}); });
        // A dump becomes one argument per map. QMap iterates in key order, so {b:2, a:1} is
        // written as "a=1;b=2" whatever order the sender built it in.
        QObject::connect(&web3, &W::sigNodeDump, c, [this](QList<QMap<QString, QString>> dump) {
            QStringList maps;
            for (const auto &map : dump) {
                QStringList pairs;
                for (auto it = map.cbegin(); it != map.cend(); ++it)
                    pairs << it.key() + "=" + it.value();
                maps << pairs.join(";");
            }
            add("sigNodeDump", maps);
        });
        QObject::connect(&web3, &W::sigListKeys, c, [this](QList<QString> keys) { add("sigListKeys", keys); });
        QObject::connect(&web3, &W::statusOk, c, [this]() { add("statusOk", {}); });
        QObject::connect(&web3, &W::nodeDetected, c, [this]() { add("nodeDetected", {}); });
        QObject::connect(&web3, &W::nodeNotDetected, c, [this]() { add("nodeNotDetected", {}); });
        QObject::connect(&web3, &W::nodeNotConnected, c, [this]() { add("nodeNotConnected", {}); });
        QObject::connect(&web3, &W::sigIncorrectId, c, [this]() { add("sigIncorrectId", {}); });
    }

    // Compact form has no whitespace, e.g. an array of 1 and "x" becomes [1,"x"]. Expected lines
    // can then be written as literal strings.
    static QString json(const QJsonArray &a)
    {
        return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
    }
    static QString json(const QJsonObject &o)
    {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    // Spins the loop until `n` lines are there, then a little longer so that a line too
    // many would show; false when they did not come in time.
    bool waitFor(int n, int timeoutMs = 5000, int settleMs = 50)
    {
        QElapsedTimer timer;
        timer.start();
        // This tests "fewer than", so lines that were already there before the call also count
        // toward n.
        while (lines.size() < n) {
            if (timer.elapsed() > timeoutMs)
                return false;
            // qWait runs the event loop, which is how queued signals reach the lambdas while the
            // loop waits.
            QTest::qWait(5);
        }
        // The extra wait lets one more line arrive, so a caller that then compares lines.size()
        // with n can tell that there were too many.
        QTest::qWait(settleMs);
        return true;
    }

    QStringList lines;

private:
    // The arguments are joined with "," and nothing is escaped. "sigFee" with {"0.1"} gives
    // "sigFee(0.1)", a signal without arguments gives "statusOk()", and an argument that contains
    // a comma can't be told apart from two arguments.
    void add(const QString &name, const QStringList &args) { lines << name + "(" + args.join(",") + ")"; }

    // Declared after lines, so it is destroyed first and the connections end before the list does.
    QObject m_context;
};

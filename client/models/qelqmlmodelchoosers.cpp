/*
 * Supplies three Qt item models to the QML front end: a fixed list of frequently asked questions,
 * a list of sixteen generated certificate names, and a filterable list of country names with one
 * chosen entry. The question model is a singleton created on first use. Each time its answer text
 * is read, it gets the link style of the theme stored in the local settings. The certificate names
 * live in one file-wide list that every new certificate model refills. The country model keeps the
 * sorted names once, plus a vector of indices into them that each filter change rebuilds, so the
 * chosen country is tracked by name index rather than by row.
 */
#include "qelqmlmodelchoosers.h"

#include <QDebug>

#include "qeldatalocal.h"
#include "qelserverlist.h"
#include "qelsettingkeys.h"

namespace {
// Inserted into the first answer twice, since arg() fills every %1: once as the link target and
// once as its visible text.
const QString SUPPORT_BOT_ADDRESS = QStringLiteral("https://t.me/OstrelSupportBot");

struct FaqItem {
    QString question;
    QString answer;
};

// Built once on first call as a function-local static, so the %1 substitution runs only once. The
// "%%" left in the answer is a marker that data() later replaces with the theme's link style.
const QVector<FaqItem> &faqItems()
{
    static const QVector<FaqItem> s_items{
        {QStringLiteral("Q: I have an issue using Ostrel. How can I get help?"),
         QStringLiteral("A: Please send a report using the in-app \"Send bug report\" feature. Describe as much of the "
                        "details as possible and leave an email address for us to contact you. If you don\u2019t want "
                        "to give your email address also you can reach out for technical assistance on Telegram using "
                        "the Ostrel Support Bot (<a href=\"%1\" style=\"%%\">%1</a>). In some cases, the tech support "
                        "specialist may ask you to send a bug report to discover the issue.")
             .arg(SUPPORT_BOT_ADDRESS)},
        {QStringLiteral("Q: Are the IP addresses output by Ostrel residential or stored on the server?"),
         QStringLiteral("A: In the current testnet, the addresses used are not residential (do not belong to the users "
                        "of the network). NoCBD mode is under development. When it is deployed, users will have the "
                        "opportunity to use Ostrel in a decentralized mode, utilizing residential addresses offered by "
                        "other users. Or they can continue to use normal mode, as they wish.")},
        {QStringLiteral("Q: When will Ostrel be available on Playstore or F-Droid?"),
         QStringLiteral("A: The team is working on publishing Ostrel on Google Play. You can see this in the current "
                        "roadmap. Stay tuned for updates!")},
    };
    return s_items;
}

// Keyed by the lower-cased theme setting; any other theme reads an empty style, just as light
// does.
const QHash<QString, QString> s_linksStyle{{QStringLiteral("light"), QString()},
                                           {QStringLiteral("dark"), QStringLiteral("color: #80A0FF;")}};

// Shared by every certificate model, holding whatever the last constructed instance filled in.
QStringList s_certificates;

bool validRow(const QModelIndex &index, int rows) { return index.isValid() && index.row() >= 0 && index.row() < rows; }
} // namespace

QelQmlModelFaq *QelQmlModelFaq::instance()
{
    // Created on first call and never deleted; it has no parent.
    static QelQmlModelFaq *s_instance = new QelQmlModelFaq();
    return s_instance;
}

QelQmlModelFaq::QelQmlModelFaq(QObject *parent)
    : QAbstractListModel(parent)
{
}

// A flat list: a valid parent has no children.
int QelQmlModelFaq::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : faqItems().size(); }

QVariant QelQmlModelFaq::data(const QModelIndex &index, int role) const
{
    // Only roles 256 (Qt::UserRole, the question) and 257 (the answer) carry text; every other
    // role, display included, reads nothing.
    if (!validRow(index, faqItems().size()) || (role != 256 && role != 257))
        return QVariant();
    // Read on each call, so a theme change shows once the view asks again; for a setting of "Dark"
    // the key becomes "dark" and the links get the blue colour.
    const QString style = s_linksStyle.value(QelDataLocal::getSetting(SETTING_THEME).toString().toLower());
    const FaqItem &item = faqItems().at(index.row());
    QString text = role == 256 ? item.question : item.answer;
    // Questions hold no "%%", so only answers change; the replacement works on a copy and leaves
    // the shared list as it was.
    return text.replace(QStringLiteral("%%"), style);
}

QHash<int, QByteArray> QelQmlModelFaq::roleNames() const { return {{256, "question"}, {257, "answer"}}; }

// ---------------------------------------------------------------------------

QelQmlModelChooseCert::QelQmlModelChooseCert(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Cleared first so that a second instance does not grow the list to 32 names.
    s_certificates.clear();
    for (int i = 1; i <= 16; ++i)
        s_certificates.append(QStringLiteral("Certificate %1").arg(i));
}

int QelQmlModelChooseCert::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : s_certificates.size();
}

int QelQmlModelChooseCert::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant QelQmlModelChooseCert::data(const QModelIndex &index, int role) const
{
    if (!validRow(index, s_certificates.size()) || role != 0)
        return QVariant();
    return s_certificates.at(index.row());
}

QHash<int, QByteArray> QelQmlModelChooseCert::roleNames() const { return {{0, "name"}}; }

// A reset with no data change, so attached views reread the rows and roles.
void QelQmlModelChooseCert::slotSetup()
{
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------

QelQmlModelChooseCountry::QelQmlModelChooseCountry(QObject *parent)
    : QAbstractListModel(parent)
{
    // The raw keys are kept; capitalisation for display happens in data().
    m_names = QelAbstractServerList::countryMap().keys();
    std::sort(m_names.begin(), m_names.end());
    // Runs with an empty filter, which every name starts with, so all names are shown at first.
    applyFilter();
}

int QelQmlModelChooseCountry::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.size(); }

int QelQmlModelChooseCountry::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant QelQmlModelChooseCountry::data(const QModelIndex &index, int role) const
{
    if (!validRow(index, m_rows.size()))
        return QVariant();
    // Rows map to name indices, and the chosen entry is compared by name index, not by row.
    const int nameIndex = m_rows.at(index.row());
    switch (role) {
    case 0: {
        const QString &name = m_names.at(nameIndex);
        // Only the first letter is capitalised, e.g. "france" reads "France"; a name of zero or
        // one character is shown as stored.
        return name.size() < 2 ? name : name.left(1).toUpper() + name.mid(1);
    }
    case 1:
        return nameIndex == m_current;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> QelQmlModelChooseCountry::roleNames() const { return {{0, "name"}, {1, "checked"}}; }

void QelQmlModelChooseCountry::setRowFilter(QString a_filter)
{
    m_filter = a_filter;
    applyFilter();
}

void QelQmlModelChooseCountry::applyFilter()
{
    // A case-insensitive prefix match, with the chosen name moved to the front. For names
    // [austria, belgium, brazil], filter "B" and m_current 2, the rows become [2, 1].
    beginResetModel();
    m_rows.clear();
    for (int i = 0; i < m_names.size(); ++i) {
        if (!m_names.at(i).startsWith(m_filter, Qt::CaseInsensitive))
            continue;
        if (i == m_current)
            m_rows.prepend(i);
        else
            m_rows.append(i);
    }
    endResetModel();
}

bool QelQmlModelChooseCountry::countryExist() const
{
    // True when the country-name setting holds any non-empty text.
    return !QelDataLocal::getSetting(COUNTRY_NAME).toString().isEmpty();
}

// Takes a row of the filtered view, not a name index, while current() returns the stored name
// index. The ticked row does not move to the front until the next filter rebuild.
void QelQmlModelChooseCountry::setCurrent(int newCurrent)
{
    // Looked up before m_current changes, so the row losing its tick can be refreshed; -1 when
    // there was no choice or the old choice is filtered out.
    const int oldRow = m_rows.indexOf(m_current);
    // Any row outside the view, -1 included, clears the choice.
    if (newCurrent < 0 || newCurrent >= m_rows.size()) {
        m_current = -1;
        qDebug().noquote() << "QelQmlModelChooseCountry::" + QStringLiteral("setCurrent") << "New current:" << -1;
        emit currentChanged();
        // the row shown as chosen so far is no longer ticked
        if (oldRow >= 0)
            emit dataChanged(index(oldRow), index(oldRow));
        return;
    }
    const int nameIndex = m_rows.at(newCurrent);
    // Choosing the name already chosen emits nothing.
    if (nameIndex == m_current)
        return;
    m_current = nameIndex;
    emit currentChanged();
    if (oldRow >= 0)
        emit dataChanged(index(oldRow), index(oldRow));
    emit dataChanged(index(newCurrent), index(newCurrent));
    qDebug().noquote() << "QelQmlModelChooseCountry::" + QStringLiteral("setCurrent") << "New current:" << nameIndex
                       << m_names.at(nameIndex);
}

void QelQmlModelChooseCountry::setCurrent(QString a_name)
{
    // An exact, case-sensitive match on the stored name; an unknown name changes nothing.
    const int nameIndex = m_names.indexOf(a_name);
    qDebug().noquote() << "QelQmlModelChooseCountry::" + QStringLiteral("setCurrent") << a_name;
    if (nameIndex < 0)
        return;
    // A known name that the filter hides gives row -1, which clears the choice.
    setCurrent(m_rows.indexOf(nameIndex));
}

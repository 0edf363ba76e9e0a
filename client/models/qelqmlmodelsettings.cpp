/*
 * Serves the settings menu from file-level state that every instance shares: the item list, the
 * keyword set it was last built for, the rows of the country, routing and version items, and the
 * model the callbacks emit on. Construction and each language change rebuild and relabel the list
 * inside a model reset. The country and routing slots relabel a single row in place and announce
 * it with dataChanged. A front end reads rows through the roles, and exec turns a row's callback
 * integer back into a call through the item registry.
 */
#include "qelqmlmodelsettings.h"

#include <QPointer>

#include "commandversion.h"
#include "languagectl.h"
#include "qeldatalocal.h"
#include "qelmodelroles.h"
#include "qelqmlmodelsettingsitem.h"
#include "qelserverlist.h"
#include "qelsettingkeys.h"

namespace {
using Item = QelQmlModelSettingsItem;

// The menu rows in display order. data, exec and the slots all index into this list, and only
// _buildMenuItemsList replaces it.
QList<Item> s_items;
// The keyword set the current list was built for; _updateMenuContent rebuilds only when it is
// asked for a different set.
QSet<QString> s_lastFilterKeywords;
// These hold the rows of the items with the country, routing and version keys, as found by
// _updateLabels; each stays -1 until its key is found.
int s_countryIndex = -1;
int s_rouExcIndex = -1;
int s_versionLabelIndex = -1;
// The model the callbacks emit on; none once it is gone.
QPointer<QelQmlModelSettings> s_instance;

const QString KEY_COUNTRY = QStringLiteral("country");
const QString KEY_ROUEXC = QStringLiteral("rouexc");
const QString KEY_VERSION = QStringLiteral("release_version");
const QString FIELD_CALLBACK = QStringLiteral("callback");
const QString FIELD_TEXT_MAIN = QStringLiteral("textMain");
const QString FIELD_TEXT_SUB = QStringLiteral("textSub");


// One callback per signal of the menu, each a function of its own.
template <void (QelQmlModelSettings::*Signal)()>
void emitOnModel(QObject *)
{
    // The item argument is unused. Each template instantiation is a separate function, so each
    // signal gets its own address in the callback registry.
    if (s_instance)
        emit(s_instance->*Signal)();
}

// The checkbox passes its own state; without an object there is no state to pass.
void emitDarkTheme(QObject *a_item)
{
    // The state is read from the item's "checked" property; an item without that property reads as
    // false.
    if (s_instance && a_item)
        emit s_instance->sigDarkTheme(a_item->property("checked").toBool());
}

// Builds an item whose callback the menu may run.
Item menuItem(QelQmlModelSettings::StyleId sid, const QString &textMain, const QString &icon, const QString &key,
              Item::Callback callback = &Item::noCallback, const QString &textSub = QString())
{
    // Registering here, before the item is built, puts every callback in the menu into the
    // registry that exec resolves through.
    Item::registerCallback(callback);
    return Item(sid, textMain, textSub, icon, key, callback);
}
} // namespace

QelQmlModelSettings *QelQmlModelSettings::instance()
{
    // Created on the first call with no parent and never deleted, so it lives as long as the
    // process.
    static QelQmlModelSettings *s_model = new QelQmlModelSettings();
    return s_model;
}

QelQmlModelSettings::QelQmlModelSettings(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Each construction takes over s_instance, so the callbacks emit on the model built most
    // recently.
    s_instance = this;
    // Queued, so the rebuild runs from the event loop after the language signal has been
    // delivered, not inside the emitter's call.
    connect(LanguageCtl::instance(), &LanguageCtl::languageChanged, this, &QelQmlModelSettings::slotRetranslate,
            Qt::QueuedConnection);
    // Forced, so the list is built now unless the authorization type is certificate, which never
    // rebuilds it.
    slotUpdateLabels(true);
}

int QelQmlModelSettings::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : s_items.size(); }

int QelQmlModelSettings::columnCount(const QModelIndex &parent) const
{
    // Five columns, one per named field. Every column reads the same item, because data picks the
    // field by role, not by column.
    return parent.isValid() ? 0 : Item::fieldIdMap().size();
}

QVariant QelQmlModelSettings::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Reverse lookup from role to field name: role 2 gives "textSub". A role that is not a FieldId
    // gives an empty name and an empty result.
    const QString name = Item::fieldIdMap().key(Item::FieldId(role));
    if (name.isEmpty())
        return QVariant();
    // Rows outside the list read from a default item with style 0, empty texts and the no-op
    // callback.
    static const Item s_default;
    return (qelInside(index.row(), s_items.size()) ? s_items.at(index.row()) : s_default).get(name);
}

QHash<int, QByteArray> QelQmlModelSettings::roleNames() const
{
    QHash<int, QByteArray> names;
    // Each role number is the FieldId value and its name is the field's key; for example, 4 maps
    // to "callback".
    for (auto field = Item::fieldIdMap().constBegin(); field != Item::fieldIdMap().constEnd(); ++field)
        names.insert(int(field.value()), field.key().toUtf8());
    return names;
}

void QelQmlModelSettings::exec(int a_index, QObject *a_item)
{
    if (!qelInside(a_index, s_items.size()))
        return;
    // The row stores its callback as an address integer. Only an address found in the registry
    // becomes a call; a null lookup skips it.
    if (Item::Callback callback = Item::knownCallback(s_items.at(a_index).get(FIELD_CALLBACK).toULongLong()))
        callback(a_item);
}

QVariant QelQmlModelSettings::value(int a_index, const QString &a_fieldName)
{
    // An unknown name falls back to the textMain role. Column 0 is used because data ignores the
    // column.
    const int role = int(Item::fieldIdMap().value(a_fieldName, Item::FieldId::textMain));
    return data(index(a_index, 0), role);
}

QString QelQmlModelSettings::getCurrentCountryCode() const
{
    return QelAbstractServerList::countryMap().value(QelDataLocal::getSetting(COUNTRY_NAME).toString());
}

void QelQmlModelSettings::slotUpdateLabels(bool a_forced)
{
    // A full reset, because a rebuild can change the number and order of rows; views re-read
    // everything after endResetModel.
    beginResetModel();
    _updateLabels(a_forced);
    endResetModel();
}

void QelQmlModelSettings::slotCountryChange()
{
    // Without a country row there is nothing to relabel or announce.
    if (!qelInside(s_countryIndex, s_items.size()))
        return;
    s_items[s_countryIndex].set(FIELD_TEXT_SUB, getCurrentCountryCode());
    _announceRow(s_countryIndex);
}

void QelQmlModelSettings::slotUpdateItemsList() { slotUpdateLabels(false); }

void QelQmlModelSettings::slotRouExcModeUpdated()
{
    // Only a real row is announced; -1 means there is no routing item.
    const int row = _applyRouExcMode();
    if (row >= 0)
        _announceRow(row);
}

void QelQmlModelSettings::slotRetranslate()
{
    // The forced rebuild runs tr again for every label under the new language. languageChanged
    // then re-notifies the notifier property, so bindings that read it are evaluated again.
    slotUpdateLabels(true);
    emit languageChanged();
}

void QelQmlModelSettings::_buildMenuItemsList()
{
    using M = QelQmlModelSettings;
    const QString icon = QStringLiteral("settings_icon");
    // Row order here is the display order. _updateLabels scans the keys set here to locate the
    // country, version and routing rows.
    s_items = {
        menuItem(SI_SPACER, QString(), QStringLiteral("1"), QString()),
        menuItem(SI_TITLE, tr("Settings"), icon, QString()),
        menuItem(SI_LINK, tr("Your country"), QStringLiteral("settings_icon ic_location"), KEY_COUNTRY,
                 &emitOnModel<&M::sigCountry>),
        menuItem(SI_CHECKBOX, tr("Dark theme"), QStringLiteral("settings_icon ic_theme"), QStringLiteral("dark_themes"),
                 &emitDarkTheme),
        menuItem(SI_LINK, tr("Notification center"), QStringLiteral("settings_icon ic_notification"),
                 QStringLiteral("notification"), &emitOnModel<&M::sigNotification>),
        menuItem(SI_TITLE, tr("Support"), icon, QStringLiteral("support")),
        menuItem(SI_LINK, tr("Send bug report"), QStringLiteral("settings_icon ic_send-report"),
                 QStringLiteral("send_bug_report"), &emitOnModel<&M::sigBugSend>),
        menuItem(SI_BUTTON, tr("Telegram support bot"), QStringLiteral("settings_icon ic_bot"),
                 QStringLiteral("telegram_support_bot"), &emitOnModel<&M::sigTelegramBot>),
        menuItem(SI_BUTTON, tr("Share logs"), QStringLiteral("settings_icon ic_share_log"),
                 QStringLiteral("share_logs"), &emitOnModel<&M::sigShareLog>),
        menuItem(SI_TITLE, tr("Information"), icon, QStringLiteral("information")),
        menuItem(SI_LINK, tr("Bug reports"), QStringLiteral("settings_icon ic_information_bug-report"),
                 QStringLiteral("bug_reports"), &emitOnModel<&M::sigBugReport>),
        menuItem(SI_LINK, tr("FAQ"), QStringLiteral("ic_faq"), QStringLiteral("faq"), &emitOnModel<&M::sigFaq>),
        menuItem(SI_BUTTON, tr("Terms of use"), QStringLiteral("settings_icon ic_terms_policy"),
                 QStringLiteral("terms_of_use"), &emitOnModel<&M::sigTermsOfUse>),
        menuItem(SI_BUTTON, tr("Privacy policy"), QStringLiteral("settings_icon ic_terms_policy"),
                 QStringLiteral("privacy_policy"), &emitOnModel<&M::sigPrivacyPolicy>),
        menuItem(SI_BUTTONGRAY, tr("Version"), QStringLiteral("settings_icon ic_version"), KEY_VERSION,
                 &emitOnModel<&M::sigVersion>, QStringLiteral("@version")),
        menuItem(SI_TITLE, QString(), icon, QStringLiteral("title_a")),
        menuItem(SI_TITLE, QString(), icon, QStringLiteral("title_b")),
    };
}

void QelQmlModelSettings::_updateMenuContent(const QSet<QString> &a_keywords)
{
    // With the same keyword set as the last build, the list stays as it is, along with any texts
    // set on it since then.
    if (a_keywords == s_lastFilterKeywords)
        return;
    s_lastFilterKeywords = a_keywords;
    _buildMenuItemsList();
}

void QelQmlModelSettings::_updateLabels(bool a_forced)
{
    // No real keyword set equals this placeholder pair, so in the account and none cases below the
    // list is always rebuilt.
    if (a_forced)
        s_lastFilterKeywords = {QStringLiteral("__dummy_items__"), QStringLiteral("__to_fill_settings__")};
    // Account builds for the manage-servers and login keywords, and none builds for the empty set.
    // Certificate leaves the list untouched.
    switch (QelDataLocal::authorizationType()) {
    case Authorization::account:
        _updateMenuContent({QStringLiteral("use_manage_servers"), QStringLiteral("use_login")});
        break;
    case Authorization::none:
        _updateMenuContent({});
        break;
    case Authorization::certificate:
        break;
    }
    // Rescans after any rebuild, because row positions follow the list. Only a key that is found
    // updates its index.
    for (int row = 0; row < s_items.size(); ++row) {
        const QString key = s_items.at(row).key();
        if (key == KEY_ROUEXC)
            s_rouExcIndex = row;
        else if (key == KEY_VERSION)
            s_versionLabelIndex = row;
        else if (key == KEY_COUNTRY)
            s_countryIndex = row;
    }
    // The version sub-text becomes Command::Version::c_version and the build date from __DATE__,
    // joined by a space.
    if (qelInside(s_versionLabelIndex, s_items.size()))
        s_items[s_versionLabelIndex].set(
            FIELD_TEXT_SUB,
            QStringLiteral("%1 %2").arg(QLatin1String(Command::Version::c_version), QLatin1String(__DATE__)));
    if (qelInside(s_countryIndex, s_items.size()))
        s_items[s_countryIndex].set(FIELD_TEXT_SUB, getCurrentCountryCode());
    // Applied last so that the routing title follows the stored mode after every rebuild. The
    // returned row is not needed here, because the caller's reset announces everything.
    _applyRouExcMode();
}

int QelQmlModelSettings::_applyRouExcMode()
{
    if (!qelInside(s_rouExcIndex, s_items.size()))
        return -1;
    // A stored true gives the inclusion title; false gives the exceptions title.
    const bool inclusion = QelDataLocal::getSetting(SETTING_ROUEXC_MODE).toBool();
    s_items[s_rouExcIndex].set(FIELD_TEXT_MAIN, inclusion ? QStringLiteral("Inclusion in Routing")
                                                          : QStringLiteral("Routing Exceptions"));
    return s_rouExcIndex;
}

void QelQmlModelSettings::_announceRow(int a_row)
{
    // Spans columns 0 to columnCount()-1, which is 0 to 4 for the five fields, so every role of
    // the row is refreshed.
    emit dataChanged(index(a_row, 0), index(a_row, columnCount() - 1));
}

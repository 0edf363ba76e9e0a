#ifndef QELQMLMODELSETTINGS_H
#define QELQMLMODELSETTINGS_H

#include <QAbstractTableModel>
#include <QSet>
#include <QString>

// The settings menu of a front end: one row per item, one column and one role per field
// ("sid", "textMain", "textSub", "icon", "callback"). Activating a row runs the item's
// callback, which emits one of the signals below on the model. The menu is rebuilt with the
// texts of the new language when the interface language changes, and every change of the
// shown rows is announced. One model per process, made on first use.
class QelQmlModelSettings : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(QString notifier READ notifier NOTIFY languageChanged)

public:
    enum StyleId {
        SI_TITLE = 0,
        SI_TITLETOP = 1,
        SI_BUTTON = 2,
        SI_BUTTONRED = 3,
        SI_BUTTONGRAY = 4,
        SI_LINK = 5,
        SI_CHECKBOX = 6,
        SI_SPACER = 7,
    };
    Q_ENUM(StyleId)

    static QelQmlModelSettings *instance();
    explicit QelQmlModelSettings(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Runs the callback of the row's item with `a_item`; a row outside the menu does nothing.
    Q_INVOKABLE void exec(int a_index, QObject *a_item = nullptr);
    Q_INVOKABLE QString notifier() const { return QString(); }
    // The field of a row by its name; an unknown name reads "textMain".
    Q_INVOKABLE QVariant value(int a_index, const QString &a_fieldName);
    QString getCurrentCountryCode() const;

public slots:
    void slotUpdateLabels(bool a_forced);
    void slotCountryChange();
    void slotUpdateItemsList();
    void slotRouExcModeUpdated();

protected slots:
    void slotRetranslate();

signals:
    void sigLanguage();
    void sigCountry();
    void sigRouExc();
    void sigDarkTheme(bool a_state);
    void sigNotification();
    void sigBugSend();
    void sigTelegramBot();
    void sigShareLog();
    void sigBugReport();
    void sigFaq();
    void sigTermsOfUse();
    void sigPrivacyPolicy();
    void sigVersion();
    void languageChanged();

private:
    void _buildMenuItemsList();
    void _updateMenuContent(const QSet<QString> &a_keywords);
    // The labels without announcing them; the callers announce.
    void _updateLabels(bool a_forced);
    // Sets the routing item's title from the stored mode; its row, or -1 without such an item.
    int _applyRouExcMode();
    void _announceRow(int a_row);
};

#endif // QELQMLMODELSETTINGS_H

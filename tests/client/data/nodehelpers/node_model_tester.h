// QAbstractItemModelTester for the no-CDB models, collecting its complaints instead of
// aborting. The models' role numbers are an interface fixed below Qt::UserRole: the
// history's field numbers are its roles (a role's low 8 bits name the payment field), and
// the node lists share one numbered role table that the front end and the filters use.
// So some of them share a number with a Qt role whose value type Qt prescribes: the
// history's role 13 ("node_addr") is Qt's size hint, the tokens list's role 10 (a
// balance) Qt's check state. A test names the one type check it waives for that reason;
// a waiver matches only the text of that check, and every other complaint, structural
// ones above all, is a failure. (The tester ends its per-item value checks at the first
// complaint, so a waived one also skips the value checks after it; the role tables of
// the tests check those roles' values themselves.)
#ifndef NODE_MODEL_TESTER_H
#define NODE_MODEL_TESTER_H

#include <QAbstractItemModelTester>
#include <QStringList>

#include <cstring>

class NodeModelTester
{
public:
    /* the tester's own statements, as its complaints quote them */
    static constexpr const char *SizeHintCheck = "variant.canConvert<QSize>()";
    static constexpr const char *CheckStateCheck =
        "state == Qt::Unchecked || state == Qt::PartiallyChecked || state == Qt::Checked";

    explicit NodeModelTester(QAbstractItemModel *a_model, QStringList a_waived = {})
        : m_handler(a_waived),
          m_tester(a_model, QAbstractItemModelTester::FailureReportingMode::Warning)
    {
    }

    /* complaints that are not waived, of every tester alive since the first of them */
    QStringList failures() const { return s_failures; }

private:
    /* One message handler for all testers alive at a time: the first installs it,
     * the last restores what was there before. */
    struct Handler {
        explicit Handler(const QStringList &a_waived)
        {
            if (s_users++ == 0) {
                s_failures.clear();
                s_waived.clear();
                s_previous = qInstallMessageHandler(&Handler::collect);
            }
            s_waived << a_waived;
        }
        ~Handler()
        {
            if (--s_users == 0)
                qInstallMessageHandler(s_previous);
        }

        static void collect(QtMsgType a_type, const QMessageLogContext &a_context, const QString &a_text)
        {
            if (a_context.category && std::strcmp(a_context.category, "qt.modeltest") == 0) {
                for (const QString &waived : s_waived)
                    if (a_text.contains(waived))
                        return;
                s_failures << a_text;
                return;
            }
            s_previous(a_type, a_context, a_text);
        }
    };

    static inline int s_users = 0;
    static inline QStringList s_failures;
    static inline QStringList s_waived;
    static inline QtMessageHandler s_previous = nullptr;

    Handler m_handler;
    QAbstractItemModelTester m_tester;
};

#endif // NODE_MODEL_TESTER_H

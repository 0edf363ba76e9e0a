#ifndef QELQMLMODELNODESINGLETON_H
#define QELQMLMODELNODESINGLETON_H

class QQmlEngine;
class QJSEngine;

/* One shared instance of a node model, made on first use without a parent.
 * Destroying that instance clears it, so a later call makes a new one. */
template <class T>
class QelQmlModelNodeSingleton
{
public:
    static T *instance()
    {
        if (!s_instance) {
            s_instance = new T();
            s_self = s_instance;
        }
        return s_instance;
    }

    /* for registration with a QML engine by a front end; the arguments are unused */
    static T *singletonProvider(QQmlEngine *, QJSEngine *) { return instance(); }

protected:
    ~QelQmlModelNodeSingleton()
    {
        if (s_self == this) {
            s_instance = nullptr;
            s_self = nullptr;
        }
    }

private:
    static inline T *s_instance = nullptr;
    static inline const QelQmlModelNodeSingleton *s_self = nullptr;
};

#endif // QELQMLMODELNODESINGLETON_H

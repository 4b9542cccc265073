#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>

namespace zelto::app {

// The root navigator that code outside any screen can reach (deep links, service authorization,
// screens that move on after a flow). It keeps the stack of named routes above the home view; the
// root view renders that stack with a StackView by following the signals.
class Navigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QStringList routes READ routes NOTIFY stackChanged)

public:
    struct Entry
    {
        QString route;
        QVariant argument;
    };

    static Navigator *instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    // Routes with a screen of their own; "/chat" is generated with the room code as argument.
    static bool isKnownRoute(const QString &route);

    // Named routes above the home view, bottom first (the home view itself is not listed).
    QStringList routes() const;
    int depth() const { return int(m_stack.size()); }
    QList<Entry> entries() const { return m_stack; }

    // Each returns false (and changes nothing) for an unknown route.
    Q_INVOKABLE bool push(const QString &route, const QVariant &argument = {});
    Q_INVOKABLE bool replace(const QString &route, const QVariant &argument = {});
    // Pushes the route and removes everything between it and the home view.
    Q_INVOKABLE bool pushAndRemoveUntilFirst(const QString &route, const QVariant &argument = {});
    Q_INVOKABLE void pop();
    // Drops every route above the home view.
    Q_INVOKABLE void popToHome();

signals:
    void stackChanged();
    void pushed(const QString &route, const QVariant &argument);
    void replaced(const QString &route, const QVariant &argument);
    void resetTo(const QString &route, const QVariant &argument); // everything above home replaced
    void popped();
    void poppedToHome();

private:
    explicit Navigator(QObject *parent = nullptr) : QObject(parent) {}
    QList<Entry> m_stack;
};

} // namespace zelto::app

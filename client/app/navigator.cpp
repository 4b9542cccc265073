/*
 * Keeps the named routes above the home view and turns each change into a specific signal followed
 * by stackChanged. Every mutator first checks the route against a fixed list, then edits m_stack
 * before emitting, so a slot that reads routes() or depth() already sees the new stack.
 */
#include "app/navigator.h"

namespace zelto::app {

Navigator *Navigator::instance()
{
    static Navigator *navigator = new Navigator();
    return navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *)
{
    auto *n = instance();
    // The instance is never deleted. C++ ownership keeps the QML engine from destroying this
    // shared object when it releases it.
    QJSEngine::setObjectOwnership(n, QJSEngine::CppOwnership);
    return n;
}

bool Navigator::isKnownRoute(const QString &route)
{
    // The match is exact and case-sensitive: "/chat/42" is not known, because the room code
    // travels as the argument.
    static const QStringList known = {QStringLiteral("/login"), QStringLiteral("/register"),
                                      QStringLiteral("/rooms"), QStringLiteral("/chat"),
                                      QStringLiteral("/profile"), QStringLiteral("/password"),
                                      QStringLiteral("/ombrel"), QStringLiteral("/service-auth")};
    return known.contains(route);
}

QStringList Navigator::routes() const
{
    QStringList out;
    for (const Entry &e : m_stack)
        out << e.route;
    return out;
}

bool Navigator::push(const QString &route, const QVariant &argument)
{
    if (!isKnownRoute(route))
        return false;
    m_stack.append({route, argument});
    emit pushed(route, argument);
    emit stackChanged();
    return true;
}

bool Navigator::replace(const QString &route, const QVariant &argument)
{
    if (!isKnownRoute(route))
        return false;
    // An empty stack means only the home view shows. Emitting pushed rather than replaced makes
    // the view add a page instead of swapping out home.
    if (m_stack.isEmpty()) {
        // Replacing the home view: the new screen goes on top of it, like any other route.
        m_stack.append({route, argument});
        emit pushed(route, argument);
    } else {
        m_stack.last() = {route, argument};
        emit replaced(route, argument);
    }
    emit stackChanged();
    return true;
}

bool Navigator::pushAndRemoveUntilFirst(const QString &route, const QVariant &argument)
{
    if (!isKnownRoute(route))
        return false;
    // Whatever the depth, one entry remains: ["/rooms", "/chat"] followed by "/profile" gives
    // ["/profile"].
    m_stack = {{route, argument}};
    emit resetTo(route, argument);
    emit stackChanged();
    return true;
}

void Navigator::pop()
{
    // Popping an empty stack emits nothing, so the home view can never be popped.
    if (m_stack.isEmpty())
        return;
    m_stack.removeLast();
    emit popped();
    emit stackChanged();
}

void Navigator::popToHome()
{
    if (m_stack.isEmpty())
        return;
    m_stack.clear();
    emit poppedToHome();
    emit stackChanged();
}

} // namespace zelto::app

#pragma once

// What the diary tab tests share: a scripted diary server with a signed-in client, answers by
// route, a fixed clock, and a tab page loaded from the module with its controller.

#include "core/services/ombrel/diary_api.h"
#include "core/services/ombrel/ui/diary_tab.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>

namespace zelto::test::diary {

using namespace std::chrono_literals;

inline const QString Endpoint = QStringLiteral("/ombrel/api/school_diary_api.php");

// Requests of one route (and method).
inline Match route(const QString &name, QByteArray method = "GET")
{
    return Match{std::move(method), Endpoint, {{QStringLiteral("route"), name}}, {}};
}

// A successful diary answer.
inline Answer ok(QJsonObject object = {})
{
    object.insert(QStringLiteral("ok"), true);
    return Answer::json(200, object);
}

// A failed one with the server's error text.
inline Answer refused(const QString &error, int status = 500)
{
    return Answer::json(status, QJsonObject{{"ok", false}, {"error", error}});
}

// A clock that stands at noon of `date`.
inline ombrel::DiaryTabController::Clock clockAt(QDate date)
{
    return [date] { return QDateTime(date, QTime(12, 0)); };
}

// `count` records made by `make(i)`.
template <typename F> QJsonArray records(int count, F make)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(make(i));
    return list;
}

struct Server
{
    TestServer server;
    FakeSecureStore store{{{QStringLiteral("school_diary_api_token"), QStringLiteral("tok")}}};
    ombrel::DiaryApi api{ombrel::DiaryApi::endpointFor(server.host()), server.clientSsl(), &store,
                         nullptr, 5s};

    QList<RecordedRequest> requestsOf(const QString &name, QByteArray method = "GET") const
    {
        return server.requestsMatching(route(name, std::move(method)));
    }
};

// A tab page of the module in an offscreen window, created with its inputs.
struct Page
{
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    Page(const QString &file, ombrel::DiaryApi *api, const QVariantMap &user)
    {
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        QQmlComponent component(
            &engine,
            QUrl(QStringLiteral("qrc:/qt/qml/Zelto/core/services/ombrel/ui/tabs/") + file));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return;
        }
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("user"), user},
             {QStringLiteral("api"), QVariant::fromValue<QObject *>(api)}});
        if (!made)
            qWarning().noquote() << component.errorString();
        item.reset(qobject_cast<QQuickItem *>(made));
        window.resize(400, 3000);
        if (item) {
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(400, 3000));
        }
        window.show();
    }
    ~Page() { item.reset(); }

    template <typename T> T *controller() const { return item ? item->findChild<T *>() : nullptr; }

    // Visible items of an objectName inside the page, in the order of the scene (delegates of
    // repeaters are found through the items' children: they have no QObject parent).
    QList<QQuickItem *> shown(const QString &name) const
    {
        QList<QQuickItem *> found;
        if (item)
            collect(item.get(), name, found);
        return found;
    }
    // A property (by default `text`) of the visible items of an objectName.
    QStringList texts(const QString &name, const char *property = "text") const
    {
        QStringList list;
        for (QQuickItem *child : shown(name))
            list << child->property(property).toString();
        return list;
    }

private:
    static void collect(QQuickItem *parent, const QString &name, QList<QQuickItem *> &found)
    {
        if (!parent->isVisible())
            return;
        if (parent->objectName() == name)
            found << parent;
        for (QQuickItem *child : parent->childItems())
            collect(child, name, found);
    }
};

} // namespace zelto::test::diary

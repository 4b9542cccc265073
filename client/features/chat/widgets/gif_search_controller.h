#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QSslConfiguration>
#include <QTimer>
#include <QVariantList>

#include <memory>

class QNetworkAccessManager;

namespace zelto::chat {

// One GIF found by the search: the small preview that is shown and the full-size address that
// is sent.
struct GifResult
{
    QString preview;
    QString url;
    QString title;

    friend bool operator==(const GifResult &, const GifResult &) = default;
};

// The GIF search sheet's state: the debounced search against the configured GIF host, the
// results, and the idle, loading, results and error views. Lives as long as the sheet; a search
// that ends after the sheet closed changes nothing.
class GifSearchController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList gifs READ gifMaps NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(View view READ view NOTIFY changed)

public:
    static constexpr int DebounceMs = 500;
    enum class View { Idle, Loading, Error, Results };
    Q_ENUM(View)

    explicit GifSearchController(QObject *parent = nullptr);
    ~GifSearchController() override;

    // Where to search; by default the configured GIF host and key with the program's TLS trust.
    void setEndpoint(QString host, QString apiKey, QSslConfiguration ssl);
    void setDebounceMs(int ms) { m_debounce.setInterval(ms); }
    bool debouncePending() const { return m_debounce.isActive(); }

    const QList<GifResult> &gifs() const { return m_gifs; }
    QVariantList gifMaps() const;
    bool isLoading() const { return m_isLoading; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    View view() const;

    // Every change of the search field: a search 500 ms after the last one, or back to idle
    // when the field is blank.
    Q_INVOKABLE void searchChanged(const QString &text);
    // The field's search key and the error view's "Повторить": search now.
    Q_INVOKABLE void search(const QString &query);
    // The field's clear button.
    Q_INVOKABLE void clear();

    // The results of one answer body; raises on a body that is not a JSON object, and returns
    // none when its `data` is not a list.
    static std::optional<QList<GifResult>> parseResults(const QByteArray &body);

signals:
    void changed();
    // The search field should give up the keyboard focus (a search started).
    void releaseFocus();

private:
    QCoro::Task<> runSearch(QString query);
    void ensureEndpoint();

    QTimer m_debounce;
    QString m_pendingText;
    QNetworkAccessManager *m_network; // a child, so it goes after `this` is marked gone
    bool m_endpointSet = false;
    QString m_host;
    QString m_apiKey;
    QSslConfiguration m_ssl;
    QList<GifResult> m_gifs;
    bool m_isLoading = false;
    std::optional<QString> m_error;
};

} // namespace zelto::chat

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace zelto::platform {

// Where links of the program's own scheme come from: the link the program was started with,
// and later links while it runs (a second start handing its link over, for one).
class LinkListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The link that started the program, or none. May raise zelto::AppError.
    virtual QCoro::Task<std::optional<QString>> initialLink() = 0;

signals:
    void linkReceived(const QString &link);
    void streamError(const QString &error);
};

// The first listener: the link given on the command line (the first positional argument).
// Later links are handed in through deliver().
class CommandLineLinkListener : public LinkListener
{
    Q_OBJECT
public:
    explicit CommandLineLinkListener(QStringList positionalArguments, QObject *parent = nullptr)
        : LinkListener(parent), m_arguments(std::move(positionalArguments))
    {
    }

    QCoro::Task<std::optional<QString>> initialLink() override
    {
        if (m_arguments.isEmpty())
            co_return std::nullopt;
        co_return m_arguments.first();
    }

    // A link that arrived while the program runs. Until something listens (the deep-link
    // service starts after the first frame) links are kept and handed on, in order, once it
    // does.
    void deliver(const QString &link);

    // A later start's command line (its program name left out), read as the first start's is:
    // its first positional argument, if any, is delivered as a link. A command line that does
    // not read (an unknown option) delivers nothing.
    void deliverArguments(const QStringList &arguments);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void flushPending();

    QStringList m_arguments;
    QStringList m_pending;
};

} // namespace zelto::platform

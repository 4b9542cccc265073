#pragma once

#include <QStringList>
#include <QtGlobal>

namespace zelto::test {

// Collects the lines written through qDebug (and so zlog) while it lives; an inner capture takes
// the lines until it ends.
class LogCapture
{
public:
    LogCapture() : m_outer(s_current)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = m_outer;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    // The captured lines that start with one of the prefixes, in order.
    QStringList linesStartingWith(const QStringList &prefixes) const
    {
        QStringList result;
        for (const QString &line : m_lines) {
            for (const QString &prefix : prefixes) {
                if (line.startsWith(prefix)) {
                    result.append(line);
                    break;
                }
            }
        }
        return result;
    }
    QStringList linesStartingWith(const QString &prefix) const
    {
        return linesStartingWith(QStringList{prefix});
    }
    // (so that a literal or a one-element brace list picks no list over the other)
    QStringList linesStartingWith(const char *prefix) const
    {
        return linesStartingWith(QString::fromUtf8(prefix));
    }
    bool has(const QString &line) const { return m_lines.contains(line); }
    bool anyContains(const QString &text) const
    {
        for (const QString &line : m_lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type == QtDebugMsg)
            s_current->m_lines.append(message);
    }

    static inline LogCapture *s_current = nullptr;
    LogCapture *m_outer; // a capture that was active before this one, restored afterwards
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace zelto::test

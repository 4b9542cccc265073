#pragma once

// Fakes shared by the screen tests: a sound player that records what it played, a URL launcher
// and a clipboard that record what they were given, and a frame clock the test advances.

#include "core/platform/clipboard.h"
#include "core/platform/sound_player.h"
#include "core/platform/url_launcher.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace zelto::test {

class FakeSoundPlayer : public platform::SoundPlayer
{
public:
    explicit FakeSoundPlayer(QStringList *journal, QString name)
        : m_journal(journal), m_name(std::move(name))
    {}
    void stop() override { m_journal->append(m_name + QStringLiteral(":stop")); }
    void play(const QString &asset) override { m_journal->append(m_name + ':' + asset); }

private:
    QStringList *m_journal;
    QString m_name;
};

class FakeUrlLauncher : public platform::UrlLauncher
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return result;
    }
    QList<QUrl> opened;
    bool result = true;
};

class FakeClipboard : public platform::Clipboard
{
public:
    void setText(const QString &value) override { text = value; }
    bool hasImage() const override { return imagePath.has_value(); }
    std::optional<QString> saveImage() override { return imagePath; }
    QString text;
    std::optional<QString> imagePath;
};

// Work "after the next frame", run when the test draws one.
class FrameClock
{
public:
    std::function<void(QObject *, std::function<void()>)> hook()
    {
        return [this](QObject *context, std::function<void()> work) {
            m_pending.append({QPointer<QObject>(context), std::move(work)});
        };
    }
    int pending() const { return int(m_pending.size()); }
    // Runs what was waiting for this frame (work queued meanwhile waits for the next one).
    void draw()
    {
        const auto due = std::exchange(m_pending, {});
        for (const auto &[context, work] : due) {
            if (context)
                work();
        }
    }

private:
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_pending;
};

} // namespace zelto::test

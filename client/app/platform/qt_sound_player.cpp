/*
 * Plays named sound assets from the program's resources. The media player and audio output are
 * created on the first play and reused afterwards. Missing assets and backend errors go to the log
 * with the prefix given at construction.
 */
#include "app/platform/qt_sound_player.h"

#include "core/log.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>

namespace zelto::platform {

QtSoundPlayer::QtSoundPlayer(QString errorPrefix, QObject *parent)
    : QObject(parent), m_errorPrefix(std::move(errorPrefix))
{}

QtSoundPlayer::~QtSoundPlayer() = default;

QUrl QtSoundPlayer::assetUrl(const QString &asset)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Zelto/assets/") + asset);
}

void QtSoundPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void QtSoundPlayer::play(const QString &asset)
{
    const QUrl url = assetUrl(asset);
    // A qrc URL's path becomes a resource path by prefixing ':', so qrc:/qt/qml/Zelto/assets/a.wav
    // is checked as :/qt/qml/Zelto/assets/a.wav.
    if (!QFile::exists(QStringLiteral(":") + url.path())) {
        zlog(m_errorPrefix + QStringLiteral("no such asset: ") + asset);
        return;
    }
    // Made on first use: a screen that never plays a sound opens no audio device.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &text) { zlog(m_errorPrefix + text); });
    }
    // The same source is rewound rather than set again, so a repeated sound starts from its
    // beginning.
    if (m_player->source() != url)
        m_player->setSource(url);
    else
        m_player->setPosition(0);
    m_player->play();
}

} // namespace zelto::platform
